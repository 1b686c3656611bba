// The desktop program's entry: the toolkit's main, which makes the one
// application object and runs its start-up, with start-up's windows
// installed first.
#include <wx/app.h>

#include "cert_chooser.h"
#include "ostrova.h"
#include "pin_prompt.h"
#include "start_up_windows.h"

namespace {

// Before the toolkit's main runs start-up.
const bool windowsInstalled =
    (desktop::installStartUpWindows(), desktop::installPinWindow(), desktop::installCertificateWindow(), true);

}  // namespace

wxIMPLEMENT_APP(Ostrova);
