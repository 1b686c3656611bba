// The program's arguments as bytes, as the entry received them: the
// toolkit decodes argv by the locale, and under the C locale it turns
// "fattura_è.pdf" into "fattura_Ã¨.pdf". Read by the library's code-page
// rule instead (text_conversion.h).
#pragma once

#include <wx/arrstr.h>
#include <wx/cmdargs.h>

namespace desktop {

// Kept by the entry before the toolkit starts; argv lives as long as main.
void keepProgramArguments(int argc, char** argv);

// Arguments 1 on: the kept bytes when the entry kept as many as the
// toolkit's argv holds, else the toolkit's argv (tests that start start-up
// themselves, toolkit options given).
wxArrayString programArguments(int argc, const wxCmdLineArgsArray& argv);

}  // namespace desktop
