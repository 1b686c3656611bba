// The file opener with its warning.
#include "open_with_shell.h"

#include <wx/defs.h>

#include "platform/shell_open.h"
#include "prompts.h"
#include "text_conversion.h"

namespace {

// Windows' program and script endings, and ".DESKTOP": xdg-open starts the
// program a desktop entry names.
bool looksExecutable(const wxString& path) {
    static const char* const endings[] = {".EXE", ".BAT", ".CMD", ".VBS", ".JS", ".JAR", ".SH", ".DESKTOP"};
    const wxString upper = path.Upper();
    for (const char* ending : endings)
        if (upper.EndsWith(ending)) return true;
    return false;
}

}  // namespace

bool OpenWithShell(const wxString& path, bool check) {
    desktop::LocalCopy local(path);
    if (check && looksExecutable(path)) {
        const int answer = desktop::prompts().MessageBox(
            "ATTENZIONE!!! Il file che si intende aprire sembra contenere codice eseguibile.\n"
            "Selezionare \"SI\" per eseguire il file prima della sottoscrizione o \"NO\" per procedere "
            "direttamente alla firma.",
            "ATTENZIONE!!! ", wxYES_NO | wxICON_QUESTION, nullptr);
        if (answer != wxYES) return false;
    }
    return !platform::openWithDefaultApplication(local.get());
}
