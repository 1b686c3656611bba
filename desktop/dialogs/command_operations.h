// The operations the command line runs that live with the signing and
// time-marking windows, in one place: each gives what it wrote.
#pragma once

#include <wx/arrstr.h>
#include <wx/window.h>

class frmMain;

namespace desktop {

// SignFiles: envelopes written.
wxArrayString CommandSignFiles(wxWindow* parent, const wxArrayString& files, const wxArrayString& outputs);
// TimeMarkFiles: files written.
wxArrayString CommandTimeMarkFiles(wxWindow* parent, const wxArrayString& files, const wxArrayString& outputs);
// SignAndMarkFiles (it shows its own success box).
void CommandSignAndMarkFiles(frmMain* frame, const wxArrayString& files);
// The operation chooser shown modally on files: its result.
int CommandChooser(frmMain* frame, const wxArrayString& files);

}  // namespace desktop
