// The order of version texts ("1.0.0", "2024.07.01"): what decides whether
// an update is newer than what is installed. Compared part by part, not as
// text, so "1.10" is newer than "1.9" and "1.0" equals "1.0.0".
#pragma once

#include <string>

namespace desktop {

// Below 0 when a is older than b, 0 when equal, above 0 when newer. Parts
// are split at '.', surrounding blanks ignored; all-digit parts compare as
// numbers (any length, leading zeros ignored), others as texts and after
// numbers; a missing part counts as 0. The empty text is older than any
// other version.
int CompareVersions(const std::string& a, const std::string& b);

}  // namespace desktop
