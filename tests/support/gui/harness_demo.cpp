// A small program for the harness's own tests of its driver and of the
// toolkit's choosers, so they run against real windows:
//   dialog STATUS|signal  the dialog "Harness demo" with a text field; OK
//                         shows "Typed: <text>" in the box "Harness answer",
//                         then prints "typed: <text>" and exits with STATUS,
//                         or ends by SIGUSR1
//   save FOLDER PATH      the save chooser "Harness save", preset to PATH
//   folder FOLDER         the folder chooser "Harness folder"
//   open FOLDER           the open-file chooser "Harness open"; prints the
//                         folder it ended in as "folder: <path>" too
// A chooser's answer is printed as "chose: <path>".
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "prompts.h"

namespace {

void printLine(const wxString& line) {
    printf("%s\n", line.utf8_string().c_str());
    fflush(stdout);
}

int runDialog(const std::string& ending) {
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Harness demo");
    auto* field = new wxTextCtrl(dialog, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(field, 0, wxEXPAND | wxALL, 8);
    sizer->Add(dialog->CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    dialog->SetSizerAndFit(sizer);
    field->SetFocus();
    const int answer = dialog->ShowModal();
    const wxString typed = field->GetValue();
    dialog->Destroy();
    if (answer != wxID_OK) return 2;
    desktop::prompts().MessageBox("Typed: " + typed, "Harness answer", wxOK | wxICON_INFORMATION, nullptr);
    printLine("typed: " + typed);
    if (ending == "signal") raise(SIGUSR1);
    return atoi(ending.c_str());
}

int run(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "dialog" && argc == 3) return runDialog(argv[2]);
    if (mode == "save" && argc == 4) {
        printLine("chose: " + desktop::prompts().ChooseSavePath({"Harness save", wxString::FromUTF8(argv[2]),
                                                                 "Tutti i file (*.*)|*", wxString::FromUTF8(argv[3])},
                                                                false, nullptr));
        return 0;
    }
    if (mode == "folder" && argc == 3) {
        printLine("chose: " + desktop::prompts().ChooseFolder("Harness folder", wxString::FromUTF8(argv[2]), nullptr));
        return 0;
    }
    if (mode == "open" && argc == 3) {
        const desktop::OpenFileChoice choice = desktop::prompts().ChooseOpenFile(
            {"Harness open", wxString::FromUTF8(argv[2]), "Tutti i file (*.*)|*", ""}, nullptr);
        printLine("chose: " + choice.path);
        printLine("folder: " + choice.folder);
        return 0;
    }
    fprintf(stderr, "usage: %s dialog STATUS|signal | save FOLDER PATH | folder FOLDER | open FOLDER\n", argv[0]);
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 70;
    const int status = run(argc, argv);
    wxEntryCleanup();
    return status;
}
