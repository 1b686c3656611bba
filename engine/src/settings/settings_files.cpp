#include "settings/settings_files.h"

namespace halvard::settings {

std::string userSettingsFile(const std::string& userFolder) {
    // Without a folder the path would land at the file system root.
    if (userFolder.empty()) return "";
    return userFolder + "/.Ostrova/OstrovaCore.ini";
}

std::string installationSettingsFile(const std::string& root) { return root + "/lib/OstrovaCore.ini"; }

}  // namespace halvard::settings
