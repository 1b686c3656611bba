// "Is this file a program?", asked of the system rather than of a list of
// endings: what the file manager or xdg-open would run or could be made to
// run. The file opener asks the user first for every such file.
#pragma once

#include <string>

namespace desktop {

// True for a path (code-page bytes) whose name, with trailing blanks and
// dots cut (names the desktop still opens as if they were not there), ends
// in one of Windows' program, script, installer or shortcut endings, a
// package ending (".deb", ".rpm", ".snap", ".flatpakref", ".jnlp"), a shell
// script ending or ".desktop" (any case); or
// whose file is a regular file with an execute bit; or whose content type,
// as GIO guesses it from the name and from the first bytes, can be executed
// (a program or a script; plain text, a document or an image cannot).
bool IsProgramFile(const std::string& path);

}  // namespace desktop
