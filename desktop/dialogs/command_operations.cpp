#include "command_operations.h"

#include "signing_operations.h"

// Until the time-marking operations and the chooser are part of the
// program, their rows write nothing.
namespace desktop {

wxArrayString CommandSignFiles(wxWindow* parent, const wxArrayString& files, const wxArrayString& outputs) {
    return SignFiles(parent, files, outputs, true);
}

wxArrayString CommandTimeMarkFiles(wxWindow*, const wxArrayString&, const wxArrayString&) { return {}; }

void CommandSignAndMarkFiles(frmMain*, const wxArrayString&) {}

int CommandChooser(frmMain*, const wxArrayString&) { return -1; }

}  // namespace desktop
