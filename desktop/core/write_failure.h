// The box of a file operation whose output could not be put in place (a
// temporary beside it that cannot be made, a rename that fails). One text
// for every operation that writes through a temporary file.
#pragma once

#include <wx/msgdlg.h>

#include "prompts.h"

inline constexpr const char* kWriteFailedText = "Errore nella scrittura del file.";

namespace desktop {

// The failed-write box, owned by the operation's parent.
inline void ShowWriteFailure(wxWindow* parent) {
    prompts().MessageBox(kWriteFailedText, "Errore", wxOK | wxICON_ERROR, parent);
}

}  // namespace desktop
