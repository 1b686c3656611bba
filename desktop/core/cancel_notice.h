// The notice of an operation the user cancelled (a folder or save question
// answered with cancel). One text for every operation and tool.
#pragma once

#include <wx/msgdlg.h>

#include "prompts.h"

inline constexpr const char* kCancelledText = "Operazione annullata dall'utente.";

namespace desktop {

// Owned by parent (none: no owner).
inline void ShowCancelled(wxWindow* parent) {
    prompts().MessageBox(kCancelledText, "Attenzione", wxOK | wxICON_INFORMATION, parent);
}

}  // namespace desktop
