/*
 * Fills the settings record in a fixed order: it zeroes the record, sets the installation root
 * from the caller or the registry, then loads one settings file and copies each known key into its
 * fixed-width field. readKeys walks the field table from settings_fields.h, and readText bounds
 * every copy by the field's width, decrypting protected passwords with the user folder. The user
 * file wins whenever it loads. The installation file is read only otherwise, and it is found under
 * the root just set.
 */
#include "settings/settings_reader.h"

#include <cstring>
#include <string>

#include "platform/ini_file.h"
#include "platform/protection/data_protection.h"
#include "platform/registry.h"
#include "platform/user_folder.h"
#include "settings/settings_fields.h"
#include "settings/settings_files.h"

namespace halvard::settings {
namespace {

constexpr size_t kRootWidth = sizeof(TOLM_SETTINGS::TolmRoot);

bool rootFromRegistry(TOLM_SETTINGS& settings) {
    std::string value;
    switch (platform::readMachineValue(kRegistryKey, kRegistryValue, value)) {
        case platform::RegistryRead::KeyMissing:
            return false;
        case platform::RegistryRead::ValueMissing:
            return true;
        case platform::RegistryRead::Found:
            break;
    }
    // Its size counts the terminator; a value that does not fit is no error.
    size_t size = value.size() + 1;
    if (size < kRootWidth) memcpy(settings.TolmRoot, value.c_str(), size);
    return true;
}

void readText(const CSimpleIniA& ini, const TextField& field, char* out, const std::string& userFolder) {
    const char* value = ini.GetValue(kSection, field.key, nullptr);
    // An absent or empty key leaves the field as the memset left it, an empty string.
    if (value == nullptr || *value == '\0') return;
    if (field.password && platform::isProtectedValue(value)) {
        // The width rule applies to the plain text; a value that does not
        // decrypt leaves the field empty.
        size_t length = 0;
        platform::unprotectValue(userFolder, value, out, field.width - 1, length);
        return;
    }
    size_t length = strlen(value);
    // A plain value of width characters or more is dropped rather than cut, so the field stays
    // empty.
    if (length < field.width) memcpy(out, value, length + 1);
}

void readKeys(const CSimpleIniA& ini, TOLM_SETTINGS& settings, const std::string& userFolder) {
    for (const TextField& field : kTextFields) readText(ini, field, fieldOf(settings, field), userFolder);
    // Only the first character is kept. An empty value stores the terminator, so the token reads
    // as unset.
    if (const char* token = ini.GetValue(kSection, kSofTokenKey, nullptr)) settings.TolmSofToken = token[0];
}

}  // namespace

int readSettings(TOLM_SETTINGS& settings, const char* root) {
    // Zeroing first is what makes every unread field an empty, terminated string.
    memset(&settings, 0, sizeof settings);
    if (root != nullptr) {
        size_t length = strnlen(root, kRootWidth);
        // A root of kRootWidth characters or more is not copied. TolmRoot stays empty and the
        // reading goes on.
        if (length < kRootWidth) memcpy(settings.TolmRoot, root, length + 1);
    } else if (!rootFromRegistry(settings)) {
        return TOLM_SETTINGS_ERROR;
    }

    const std::string userFolder = platform::userFolder();
    const std::string userFile = userSettingsFile(userFolder);
    CSimpleIniA ini;
    // When the user file loads, the installation file is never consulted, not even for keys the
    // user file lacks.
    if (!userFile.empty() && platform::loadIniFile(userFile, ini)) {
        readKeys(ini, settings, userFolder);
        return TOLM_OK;
    }
    // An empty TolmRoot, left when the registry value is missing, still makes the path
    // "/lib/OstrovaCore.ini".
    if (!platform::loadIniFile(installationSettingsFile(settings.TolmRoot), ini)) return TOLM_SETTINGS_ERROR;
    readKeys(ini, settings, userFolder);
    return TOLM_OK;
}

}  // namespace halvard::settings
