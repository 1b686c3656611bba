// The file opener with its warning.
#include "open_with_shell.h"

#include <wx/defs.h>

#include "platform/shell_open.h"
#include "program_file.h"
#include "prompts.h"
#include "text_conversion.h"

bool OpenWithShell(const wxString& path, bool check) {
    // The path is converted once, and both the program check and the opener use that local form.
    desktop::LocalCopy local(path);
    if (check && desktop::IsProgramFile(local.get())) {
        const int answer = desktop::prompts().MessageBox(
            "ATTENZIONE!!! Il file che si intende aprire sembra contenere codice eseguibile.\n"
            "Selezionare \"SI\" per eseguire il file prima della sottoscrizione o \"NO\" per procedere "
            "direttamente alla firma.",
            "ATTENZIONE!!! ", wxYES_NO | wxICON_QUESTION, nullptr);
        // Any answer other than Yes opens nothing and returns false, the same value as a
        // successful open.
        if (answer != wxYES) return false;
    }
    // The platform call reports success, so it is negated to give true only when the opener could
    // not be started.
    return !platform::openWithDefaultApplication(local.get());
}
