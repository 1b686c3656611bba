// Start-up's command-line step: carries out the option table's plan
// (command_options.h) for this start's arguments.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

namespace desktop {

// True to go on to the main window.
bool RunCommandLine(const wxArrayString& arguments);

// The output of "-m7" without one: the envelope's path up to the last "."
// of its file name, then ".m7m"; a name without "." (or with only a
// leading one) gets ".m7m" appended.
wxString JoinedEnvelopeName(const wxString& envelope);

}  // namespace desktop
