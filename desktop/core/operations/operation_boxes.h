// The boxes every file operation and tool shares: a cancelled question (a
// folder or save question answered with cancel) and an output that could not
// be put in place (a temporary beside it that cannot be made, a rename that
// fails). One text each.
#pragma once

#include <wx/msgdlg.h>

#include "prompts.h"

inline constexpr const char* kCancelledText = "Operazione annullata dall'utente.";
inline constexpr const char* kWriteFailedText = "Errore nella scrittura del file.";

namespace desktop {

// The cancellation notice, owned by parent (none: no owner).
inline void ShowCancelled(wxWindow* parent) {
    prompts().MessageBox(kCancelledText, "Attenzione", wxOK | wxICON_INFORMATION, parent);
}

// The failed-write box, owned by the operation's parent.
inline void ShowWriteFailure(wxWindow* parent) {
    prompts().MessageBox(kWriteFailedText, "Errore", wxOK | wxICON_ERROR, parent);
}

}  // namespace desktop
