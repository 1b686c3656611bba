// The desktop program's entry: our own main, which keeps the arguments'
// bytes before the toolkit decodes them by the locale, installs start-up's
// windows, then runs the toolkit's main on the one application object.
#include <wx/app.h>

#include "assert_trace.h"
#include "cert_chooser.h"
#include "ostrova.h"
#include "pin_prompt.h"
#include "platform/posix/process_state.h"
#include "program_arguments.h"
#include "start_up_windows.h"

wxIMPLEMENT_APP_NO_MAIN(Ostrova);

int main(int argc, char** argv) {
    // A PIN may sit in this process's memory: no core dump of it, and no
    // other process of the user may read it through ptrace or /proc.
    platform::keepMemoryPrivate();
    desktop::installAssertTrace();
    desktop::keepProgramArguments(argc, argv);
    desktop::installStartUpWindows();
    desktop::installPinWindow();
    desktop::installCertificateWindow();
    return wxEntry(argc, argv);
}
