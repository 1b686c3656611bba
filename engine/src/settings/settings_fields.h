// The INI keys of the settings record and the text field each one fills, in
// the order the writer puts them in the file. TolmRoot (registry), the
// reserved field (always empty) and TolmSofToken (one character, read only)
// are handled apart.
#pragma once

#include <cstddef>

#include "halvard.h"

namespace halvard::settings {

struct TextField {
    const char* key;
    size_t offset;
    size_t width;
    bool password;  // stored protected for the user
};

#define HALVARD_SETTINGS_FIELD(name, password) \
    TextField { #name, offsetof(TOLM_SETTINGS, name), sizeof(TOLM_SETTINGS::name), password }

inline constexpr TextField kTextFields[] = {
    HALVARD_SETTINGS_FIELD(TolmCACode, false),        HALVARD_SETTINGS_FIELD(TolmCA, false),
    HALVARD_SETTINGS_FIELD(TolmRaCa, false),          HALVARD_SETTINGS_FIELD(TolmTsaPolicy, false),
    HALVARD_SETTINGS_FIELD(TolmTsaUrl, false),        HALVARD_SETTINGS_FIELD(TolmTsaUser, false),
    HALVARD_SETTINGS_FIELD(TolmTsaPassword, true),    HALVARD_SETTINGS_FIELD(TolmProxyName, false),
    HALVARD_SETTINGS_FIELD(TolmProxyPort, false),     HALVARD_SETTINGS_FIELD(TolmProxyUser, false),
    HALVARD_SETTINGS_FIELD(TolmProxyPassword, true),  HALVARD_SETTINGS_FIELD(TolmSocks5Name, false),
    HALVARD_SETTINGS_FIELD(TolmSocks5Port, false),    HALVARD_SETTINGS_FIELD(TolmSocks5User, false),
    HALVARD_SETTINGS_FIELD(TolmSocks5Password, true),
};

#undef HALVARD_SETTINGS_FIELD

inline char* fieldOf(TOLM_SETTINGS& settings, const TextField& field) {
    return reinterpret_cast<char*>(&settings) + field.offset;
}
inline const char* fieldOf(const TOLM_SETTINGS& settings, const TextField& field) {
    return reinterpret_cast<const char*>(&settings) + field.offset;
}

// The one section of the settings files.
inline constexpr char kSection[] = "Ostrova";
inline constexpr char kSofTokenKey[] = "TolmSofToken";

}  // namespace halvard::settings
