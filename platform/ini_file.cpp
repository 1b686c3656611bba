#include "platform/ini_file.h"

#include "platform/posix/posix_file.h"

namespace platform {

bool loadIniFile(const std::string& path, CSimpleIniA& ini) {
    std::string bytes;
    // Only regular files: a folder opens, but reads nothing sensible and
    // reports a huge size through seek.
    if (!readRegularFile(path, kNoSizeCap, &bytes)) return false;
    ini.Reset();
    return ini.LoadData(bytes.data(), bytes.size()) == SI_OK;
}

}  // namespace platform
