// Loading an INI file the way every settings reader of the suite does: the
// file's raw bytes, no character conversion, sections and keys compared
// without regard to case (CSimpleIniA), the later of two equal keys winning.
#pragma once

#include <SimpleIni.h>

#include <string>

namespace platform {

// True when path names a regular file that could be read and parsed.
bool loadIniFile(const std::string& path, CSimpleIniA& ini);

}  // namespace platform
