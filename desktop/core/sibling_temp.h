// A temporary file in the folder of the file it is to replace, so that the
// final rename never crosses file systems and a failed write leaves the old
// file whole. It is removed when the scope ends unless it was renamed.
#pragma once

#include <wx/string.h>

#include "platform/posix/posix_file.h"

namespace desktop {

class SiblingTemp {
public:
    // A new empty file beside target, with the mode a plain create gives
    // (0666 less the umask). made() tells whether it exists.
    explicit SiblingTemp(const wxString& target);

    bool made() const { return file_.made(); }
    wxString path() const;
    // Renamed over the target; false (the temporary then still removed at
    // the end) when the rename fails.
    bool replaceTarget();

private:
    wxString target_;
    platform::TempFile file_;
};

}  // namespace desktop
