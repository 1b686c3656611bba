/*
 * Drives the application's start-up in-process as if launched from a command line, so tests can
 * watch what it does. The constructor wraps two start-up hooks so that each main frame shown lands
 * in shown and each splash made increments splashes. It also routes document windows to the stub
 * documents, then moves into the start folder. start builds argv from a fixed program name plus
 * the given arguments and calls OnInit. finish runs before every start and in the destructor; it
 * closes what the last start left and waits until no top-level window remains.
 */
#include "command_line_run.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include "engine_bridge.h"
#include "handover_channel.h"
#include "main_frame.h"
#include "offline_question.h"
#include "ostrova.h"
#include "program_arguments.h"
#include "start_up.h"
#include "start_up_windows.h"
#include "wait_until.h"

namespace desktoptest {

CommandLineRun::CommandLineRun(std::string startFolder, std::string runtimeFolder)
    : startFolder_(std::move(startFolder)), runtimeFolder_(std::move(runtimeFolder)) {
    desktop::installStartUpWindows();
    // The placeholder windows record what opens, in place of the real ones.
    desktop::useDocumentWindows(&documents);
    // Each wrapper calls the hook it replaced before recording. Start-up behaves as usual and is
    // only observed. The old hook is copied out before reassignment; otherwise the lambda would
    // call itself.
    desktop::StartUpHooks& hooks = desktop::startUpHooks();
    const auto showMainFrame = hooks.showMainFrame;
    hooks.showMainFrame = [this, showMainFrame](frmMain* frame) {
        showMainFrame(frame);
        shown = frame;
    };
    const auto makeSplash = hooks.makeSplash;
    hooks.makeSplash = [this, makeSplash](const wxString& picture) {
        ++splashes;
        return makeSplash(picture);
    };
    // Remembered before moving, so the destructor can go back.
    launch_ = std::filesystem::current_path();
    std::filesystem::current_path(startFolder_);
}

CommandLineRun::~CommandLineRun() {
    finish();
    desktop::keepProgramArguments(0, nullptr);
    std::filesystem::current_path(launch_);
}

bool CommandLineRun::start(const std::vector<std::string>& arguments) {
    finish();
    // Start-up may change the current folder, so each start returns to the start folder first.
    std::filesystem::current_path(startFolder_);
    shown = nullptr;
    // The program name takes argument 0, so the given arguments begin at 1; for example, {"-h"}
    // gives argc 2.
    args_ = {"Vellumark"};
    args_.insert(args_.end(), arguments.begin(), arguments.end());
    pointers_.clear();
    // The pointers point into args_'s strings, so args_ must stay untouched until the next start;
    // the trailing null ends the array as argv does.
    for (std::string& a : args_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
    Ostrova& app = desktop::app();
    app.argc = static_cast<int>(args_.size());
    app.argv.Init(app.argc, pointers_.data());
    desktop::keepProgramArguments(app.argc, pointers_.data());
    const bool started = app.OnInit();
    // Held as a weak reference, so finish closes the frame only if it still exists.
    mainFrame_ = app.GetMainFrame();
    return started;
}

void CommandLineRun::finish() {
    // The application object outlives the frames: it may point at one of an
    // earlier start.
    if (mainFrame_) mainFrame_->Close(true);
    desktop::splash().closeIfOpen();
    // The library, the server and the single-instance lock.
    desktop::app().OnExit();
    SET_NetworkFunction(nullptr);
    // A window that outlives the wait fails the test without stopping the teardown.
    EXPECT_TRUE(testkit::gui::waitUntil([] { return wxTopLevelWindows.empty(); }));
    documents.loads.clear();
    // Kept by the closed frame's documents.
    OpenDocuments.clear();
}

std::string CommandLineRun::socket() const {
    return runtimeFolder_ + "/" + desktop::InstanceName().utf8_string() + ".10000";
}

std::vector<std::string> CommandLineRun::loaded() const {
    std::vector<std::string> paths;
    for (const LoadCall& load : documents.loads) paths.push_back(load.path.utf8_string());
    return paths;
}

}  // namespace desktoptest
