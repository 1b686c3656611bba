// CMS_Encode's recipient list as callers hand it over: fixed 513-byte slots.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "halvard.h"

namespace cmstest {

using Slots = std::vector<std::array<char, TOLM_RECIPIENT_PATH_SIZE>>;

// Each path is copied into a zeroed slot and cut to size - 1 bytes, so every slot ends in at least
// one NUL even when the path is too long.
inline Slots slotsOf(const std::vector<std::string>& paths) {
    Slots slots(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        slots[i].fill('\0');
        memcpy(slots[i].data(), paths[i].c_str(), std::min(paths[i].size(), slots[i].size() - 1));
    }
    return slots;
}

inline int encode(const Slots& slots, int count, const std::string& in, const std::string& out) {
    // Passes the contiguous slot storage as the array of fixed-size char arrays that CMS_Encode
    // takes. count is passed separately and need not match the number of slots.
    return CMS_Encode(reinterpret_cast<const char(*)[TOLM_RECIPIENT_PATH_SIZE]>(slots.data()), count, in.c_str(),
                      out.c_str());
}

}  // namespace cmstest
