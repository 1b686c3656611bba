// Writing the per-user settings file from the record, in the file's own
// format: "[Ostrova]", then one "Key=Value" line per key in fixed order, every
// line ending in CR LF, the passwords protected for the user.
#pragma once

#include <optional>
#include <string>

#include "halvard.h"

namespace halvard::settings {

// The file's bytes, or nothing when a field fills its whole width without a
// terminator, a value holds CR or LF (it would add lines to the file), or a
// password cannot be protected.
std::optional<std::string> formatSettings(const TOLM_SETTINGS& settings, const std::string& userFolder);

// TOLM_OK, or TOLM_SETTINGS_ERROR with the old file left as it was.
int writeSettings(const TOLM_SETTINGS& settings);

}  // namespace halvard::settings
