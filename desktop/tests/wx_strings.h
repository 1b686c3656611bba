// Short forms for the desktop tests: a UTF-8 text as the toolkit's string,
// and a toolkit string as the local bytes (UTF-8 under the test locale).
#pragma once

#include <wx/string.h>

#include <string>

#include "text_conversion.h"

namespace desktoptest {

inline wxString wx(const std::string& text) { return FromUtf8(text.c_str()); }
inline std::string utf8(const wxString& text) { return LocalBytes(text); }

}  // namespace desktoptest
