// Where the engine settings live: the registry value naming the installation
// root, the per-user file and the installation's file.
#pragma once

#include <string>

namespace halvard::settings {

inline constexpr char kRegistryKey[] = "SOFTWARE\\Brenvikor\\tolm";
inline constexpr char kRegistryValue[] = "TolmRoot";

// "<folder>/.Ostrova/OstrovaCore.ini"; "" when the user has no usable folder.
std::string userSettingsFile(const std::string& userFolder);

// "<root>/lib/OstrovaCore.ini", the separator added whatever root ends with
// (an empty root gives "/lib/OstrovaCore.ini").
std::string installationSettingsFile(const std::string& root);

}  // namespace halvard::settings
