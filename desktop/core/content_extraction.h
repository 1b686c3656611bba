// Extracting a signed content from the document window: the save chooser's
// wildcard for it and the copy that puts it in place. The bytes go to a new
// file beside the target and are renamed over it, so a failed copy never
// truncates a file the user agreed to replace and leaves no partial file.
#pragma once

#include <wx/string.h>

namespace desktop {

// Copies the file from over target (replacing a file of that name) with the
// mode a newly created file gets (0666 less the umask). False when from
// cannot be read or target cannot be written; target is then as it was.
bool CopyContentOver(const wxString& from, const wxString& target);

// "File da Estrarre (*.E)|*.E|" for the extension E of target's file name
// (none without a '.'), then "File da Estrarre (*.*)|*".
wxString ExtractionWildcard(const wxString& target);

}  // namespace desktop
