/*
 * Serializes the record into the per-user file. formatSettings builds the whole text in memory
 * first, so a refused field stops everything before writeSettings touches the disk. Only the
 * fields of kTextFields are written; TolmRoot and TolmSofToken are not.
 */
#include "settings/settings_writer.h"

#include <cstring>

#include "platform/posix/replace_file.h"
#include "platform/protection/data_protection.h"
#include "platform/user_folder.h"
#include "settings/settings_fields.h"
#include "settings/settings_files.h"

namespace halvard::settings {

std::optional<std::string> formatSettings(const TOLM_SETTINGS& settings, const std::string& userFolder) {
    std::string text = std::string("[") + kSection + "]\r\n";
    for (const TextField& field : kTextFields) {
        const char* value = fieldOf(settings, field);
        size_t length = strnlen(value, field.width);
        // With a width of 64, 64 bytes without a NUL give a length of 64, and the whole record is
        // refused.
        if (length == field.width || memchr(value, '\r', length) || memchr(value, '\n', length)) return std::nullopt;
        text += field.key;
        text += '=';
        // An empty password is written as a bare "Key=" and is not protected.
        if (field.password && length > 0) {
            std::string stored;
            if (!platform::protectValue(userFolder, value, length, stored)) return std::nullopt;
            text += stored;
        } else {
            text.append(value, length);
        }
        text += "\r\n";
    }
    return text;
}

int writeSettings(const TOLM_SETTINGS& settings) {
    const std::string userFolder = platform::userFolder();
    const std::string path = userSettingsFile(userFolder);
    if (path.empty()) return TOLM_SETTINGS_ERROR;
    std::optional<std::string> text = formatSettings(settings, userFolder);
    if (!text || !platform::replaceFile(path, *text)) return TOLM_SETTINGS_ERROR;
    return TOLM_OK;
}

}  // namespace halvard::settings
