// A desktop program whose every question is answered Yes (each one printed
// as "asked: <text>"), for the start-up update test: it runs the real
// start-up with the real windows. It puts its own pid in OSTROVA_PROBE_PID,
// so that a test updater started by it can wait for it to end.
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "main_frame.h"
#include "ostrova.h"
#include "prompts.h"
#include "start_up_windows.h"
#include "text_conversion.h"

namespace {

class YesPrompts : public desktop::Prompts {
public:
    int MessageBox(const wxString& text, const wxString&, long style, wxWindow*) override {
        std::printf("asked: %s\n", LocalBytes(text).c_str());
        std::fflush(stdout);
        return (style & wxYES_NO) != 0 ? wxYES : wxOK;
    }
    desktop::OpenFileChoice ChooseOpenFile(const desktop::FileChooser& chooser, wxWindow*) override {
        return {wxString(), chooser.folder};
    }
    wxString ChooseSavePath(const desktop::FileChooser&, bool, wxWindow*) override { return wxString(); }
    wxString ChooseFolder(const wxString&, const wxString&, wxWindow*) override { return wxString(); }
    desktop::SecretText AskPin(const wxString&, wxWindow*) override { return desktop::SecretText("-1"); }
};

class ProbeApp : public Ostrova {
public:
    bool OnInit() override {
        setenv("OSTROVA_PROBE_PID", std::to_string(getpid()).c_str(), 1);
        desktop::usePrompts(&prompts_);
        desktop::installStartUpWindows();
        if (!Ostrova::OnInit()) {
            std::printf("ended at start-up\n");
            return false;
        }
        std::printf("went on to the main window\n");
        std::fflush(stdout);
        CallAfter([] { theMainFrame->Close(true); });
        return true;
    }

private:
    YesPrompts prompts_;
};

}  // namespace

wxIMPLEMENT_APP(ProbeApp);
