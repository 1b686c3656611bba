// Start-up run in-process on a command line, for the command-line window
// tests: from a start folder of the test's, with start-up's own windows,
// documents opening in stand-in windows, and the main window and splashes
// it shows recorded. Each start first ends what the previous one left (its
// main window, server, library and single-instance lock); so does the
// object's end, which also goes back to the folder it found.
#pragma once

#include <wx/window.h>
#include <wx/weakref.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stub_documents.h"

class frmMain;

namespace desktoptest {

class CommandLineRun {
public:
    // The hand-over socket is looked for in runtimeFolder (XDG_RUNTIME_DIR).
    CommandLineRun(std::string startFolder, std::string runtimeFolder);
    ~CommandLineRun();
    CommandLineRun(const CommandLineRun&) = delete;
    CommandLineRun& operator=(const CommandLineRun&) = delete;

    // Start-up with argument 1 on from the start folder, the bytes kept as
    // the program's entry keeps them; what OnInit answered.
    bool start(const std::vector<std::string>& arguments = {});
    void finish();

    // This user's hand-over socket.
    std::string socket() const;
    // The paths of the documents loaded so far.
    std::vector<std::string> loaded() const;

    StubDocuments documents;
    frmMain* shown = nullptr;  // by the last start
    int splashes = 0;

private:
    std::string startFolder_, runtimeFolder_;
    std::filesystem::path launch_;
    std::vector<std::string> args_;
    std::vector<char*> pointers_;
    wxWeakRef<wxWindow> mainFrame_;
};

}  // namespace desktoptest
