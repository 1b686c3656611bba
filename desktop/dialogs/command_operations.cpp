#include "command_operations.h"

// Until the signing and time-marking operations are part of the program,
// these rows write nothing.
namespace desktop {

wxArrayString CommandSignFiles(wxWindow*, const wxArrayString&, const wxArrayString&) { return {}; }

wxArrayString CommandTimeMarkFiles(wxWindow*, const wxArrayString&, const wxArrayString&) { return {}; }

void CommandSignAndMarkFiles(frmMain*, const wxArrayString&) {}

int CommandChooser(frmMain*, const wxArrayString&) { return -1; }

}  // namespace desktop
