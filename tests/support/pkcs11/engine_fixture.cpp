/*
 * Builds a test installation root and starts the engine on it. writeTokenList formats the INI text
 * that writeTokenListText stores. settingsFor copies the root into a zeroed settings record.
 * StartedEngine passes that record to Tolm_Initialize and calls Tolm_Terminate in its destructor,
 * whatever the start returned.
 */
#include "engine_fixture.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "temp_dir.h"

namespace testkit::pkcs11 {

void writeTokenListText(const std::string& root, const std::string& text) {
    std::filesystem::create_directories(root + "/lib");
    writeFile(root + "/lib/tolmtoken.ini", text);
}

void writeTokenList(const std::string& root, const std::vector<TokenEntry>& entries) {
    // Lines end in CRLF and keys count from 1, so two entries give NumTokens=2, Name1, Driver1,
    // Name2, Driver2.
    std::string text = "[PKCS11]\r\nNumTokens=" + std::to_string(entries.size()) + "\r\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string n = std::to_string(i + 1);
        if (entries[i].name) text += "Name" + n + "=" + *entries[i].name + "\r\n";
        if (entries[i].driver) text += "Driver" + n + "=" + *entries[i].driver + "\r\n";
    }
    writeTokenListText(root, text);
}

TOLM_SETTINGS settingsFor(const std::string& root) {
    TOLM_SETTINGS settings;
    memset(&settings, 0, sizeof settings);
    // One byte must stay free so the zero fill ends the string.
    if (root.size() >= sizeof settings.TolmRoot) throw std::runtime_error("root too long: " + root);
    memcpy(settings.TolmRoot, root.data(), root.size());
    return settings;
}

StartedEngine::StartedEngine(const std::string& root) {
    TOLM_SETTINGS settings = settingsFor(root);
    result_ = Tolm_Initialize(0, 0, 0, &settings);
}

StartedEngine::~StartedEngine() { Tolm_Terminate(); }

}  // namespace testkit::pkcs11
