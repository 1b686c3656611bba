// The main of the in-process window tests. Listing the tests needs neither
// a display nor the toolkit (gtest_discover_tests lists them at build time);
// running them starts the test environment, a private Xvfb and the toolkit
// with the desktop's application object, and makes the toolkit's ways of
// stopping a test run into test failures: assertions fail the test instead
// of opening a blocking dialog, log messages go to the test output instead
// of message boxes, and a message box or file or folder chooser that no
// wxTEST_DIALOG expects fails the test and is answered with cancel.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <exception>

#include "accessibility_bus.h"
#include "ostrova.h"
#include "window_environment.h"
#include "xvfb.h"

namespace {

void failTestOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    const std::string where = file.utf8_string();
    ADD_FAILURE_AT(where.c_str(), line) << "toolkit assertion \"" << cond.utf8_string() << "\" failed in "
                                        << func.utf8_string() << ": " << msg.utf8_string();
}

// The native dialogs a test cannot answer in-process; other dialogs are
// the test's own to drive.
class UnexpectedDialogGuard : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            ADD_FAILURE() << "unexpected message box \"" << box->GetCaption().utf8_string()
                          << "\": " << box->GetMessage().utf8_string();
            return wxID_CANCEL;
        }
        if (dynamic_cast<wxFileDialog*>(dialog) != nullptr || dynamic_cast<wxDirDialog*>(dialog) != nullptr) {
            ADD_FAILURE() << "unexpected chooser \"" << dialog->GetTitle().utf8_string() << "\"";
            return wxID_CANCEL;
        }
        return wxID_NONE;
    }
};

int runWithToolkit(int argc, char** argv) {
    testkit::gui::WindowEnvironment environment;
#ifdef OSTROVA_ACCESSIBILITY_BUS
    // Before the toolkit: GTK's bridge looks for the bus when it starts.
    testkit::gui::AccessibilityBus accessibility;
#endif
    testkit::gui::Xvfb xvfb;
    wxApp::SetInstance(new Ostrova);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "the toolkit did not start on %s\n", xvfb.display().c_str());
        return 1;
    }
    wxSetAssertHandler(failTestOnAssert);
    wxLog::DisableTimestamp();
    delete wxLog::SetActiveTarget(new wxLogStderr);
    UnexpectedDialogGuard guard;
    guard.Register();
    const int result = RUN_ALL_TESTS();
    guard.Unregister();
    wxEntryCleanup();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    try {
        return runWithToolkit(argc, argv);
    } catch (const std::exception& e) {
        fprintf(stderr, "window tests: %s\n", e.what());
        return 1;
    }
}
