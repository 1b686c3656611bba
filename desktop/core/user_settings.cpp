// The user's settings file "<home>/.Ostrova/config.ini", the twelve texts
// that mirror the engine settings, and the installation's update settings.
//
// Files are read and written as bytes by POSIX calls with UTF-8 paths and
// parsed from memory: the toolkit's own file access converts paths through
// the locale (nothing non-ASCII under the C locale) and, left to choose its
// own files, would take "~/.Ostrova" itself and a global "Ostrova.conf".
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sstream.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine_bridge.h"
#include "ini_lines.h"
#include "ostrova.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/replace_file.h"
#include "settings_table.h"
#include "text_conversion.h"

namespace {

// A settings file is a few hundred bytes; anything near this is not one
// (room for one overlong line, which is skipped, beside the settings).
constexpr size_t kSettingsFileCap = 4 << 20;

bool pathExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The folder exists afterwards (made with mode when it was missing).
bool ensureFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) == 0) return true;
    struct stat info;
    return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The file's bytes as text: UTF-8 where they are UTF-8, any other byte as
// ISO-8859-1, so no value is lost to one stray byte; a malformed line is
// left out (ini_lines.h), the rest still loads.
std::unique_ptr<wxFileConfig> parseConfig(const std::string& bytes) {
    wxLogNull quiet;
    const std::string lines = desktop::TolerableIniText(bytes);
    wxStringInputStream text(FromLocalBytes(lines.data(), lines.size()));
    auto config = std::make_unique<wxFileConfig>(text, wxConvUTF8);
    // A "$" in a folder name is the user's, not an environment variable.
    config->SetExpandEnvVars(false);
    return config;
}

std::unique_ptr<wxFileConfig> readConfig(const std::string& path) {
    std::string bytes;
    if (!platform::readRegularFile(path, kSettingsFileCap, &bytes)) return nullptr;
    return parseConfig(bytes);
}

wxString readKey(const wxFileConfig& config, const char* key) {
    wxString value;
    config.Read(wxString("Ostrova/") + key, &value, wxString());
    return value;
}

// The first cap bytes of text, cut back to the start of a character so
// that no half character reaches the record.
size_t cappedLength(const char* text, size_t length, size_t cap) {
    size_t n = length < cap ? length : cap;
    while (n > 0 && n < length && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

bool Ostrova::rereadEngineSettings() {
    TOLM_SETTINGS fresh{};
    desktop::LibraryCall call;
    const bool read = Tolm_GetRegistry(&fresh, nullptr) == 0;
    if (read) EngineSettings = fresh;
    OPENSSL_cleanse(&fresh, sizeof fresh);
    return read;
}

std::string Ostrova::settingsFolder() const { return LocalBytes(HomeDir) + "/.Ostrova"; }

void Ostrova::fillMirrors() {
    const char* record = reinterpret_cast<const char*>(&EngineSettings);
    for (const desktop::Setting& row : desktop::settingsTable()) {
        if (!row.mirrored()) continue;
        const char* field = record + row.mirrorOffset;
        (this->*row.set)(FromLocalBytes(field, strnlen(field, row.mirrorWidth)));
    }
}

void Ostrova::handProxyToLibrary() const {
    const TOLM_SETTINGS& s = EngineSettings;
    desktop::LibraryCall call;
    Tolm_SetProxy(s.TolmProxyName, s.TolmProxyPort, s.TolmProxyUser, s.TolmProxyPassword, s.TolmSocks5Name,
                  s.TolmSocks5Port, s.TolmSocks5User, s.TolmSocks5Password);
}

void Ostrova::LoadSettings() {
    // Without a user folder there is no settings file to read or make; the
    // engine's settings still give the mirrors and the library its proxy.
    if (HomeDir.empty()) {
        fillMirrors();
        handProxyToLibrary();
        return;
    }
    const std::string path = settingsFolder() + "/config.ini";
    if (pathExists(path)) {
        std::unique_ptr<wxFileConfig> config = readConfig(path);
        if (config == nullptr || !rereadEngineSettings()) return;
        for (const desktop::Setting& row : desktop::settingsTable())
            if (!row.mirrored()) (this->*row.set)(readKey(*config, row.key));
    } else {
        // First run of this user: defaults in memory, the file only at the
        // first save.
        ensureFolder(settingsFolder(), 0700);
        for (const desktop::Setting& row : desktop::settingsTable()) {
            if (row.firstRun == desktop::FirstRun::Clear) (this->*row.set)(wxString());
            if (row.firstRun == desktop::FirstRun::Default) (this->*row.set)(row.firstRunValue);
        }
    }
    fillMirrors();
    handProxyToLibrary();
}

int Ostrova::SaveSettings() {
    if (HomeDir.empty()) return -1;
    if (!ensureFolder(settingsFolder(), 0700)) return -1;

    // Style 0: no file of the toolkit's choosing, only the stream below.
    auto config = std::make_unique<wxFileConfig>("Ostrova", wxString(), wxString(), wxString(), 0, wxConvUTF8);
    config->SetExpandEnvVars(false);
    for (const desktop::Setting& row : desktop::settingsTable())
        if (!row.mirrored()) config->Write(wxString("Ostrova/") + row.key, (this->*row.get)());
    wxMemoryOutputStream out;
    if (!config->Save(out, wxConvUTF8)) return -1;
    const size_t size = static_cast<size_t>(out.GetSize());
    std::string bytes(size, '\0');
    if (size != 0) out.CopyTo(bytes.data(), size);
    // A new file renamed over the old one: a failed write keeps the old
    // settings, and leaves the engine settings as they were.
    if (!platform::replaceFile(settingsFolder() + "/config.ini", bytes)) return -1;
    Config = std::move(config);

    char* record = reinterpret_cast<char*>(&EngineSettings);
    for (const desktop::Setting& row : desktop::settingsTable()) {
        if (!row.mirrored()) continue;
        desktop::LocalCopy text((this->*row.get)(),
                                row.secret ? desktop::LocalCopy::Secret : desktop::LocalCopy::Plain);
        const size_t n = cappedLength(text.get(), strlen(text.get()), row.cap);
        char* field = record + row.mirrorOffset;
        memset(field, 0, row.mirrorWidth);
        memcpy(field, text.get(), n);
    }
    {
        desktop::LibraryCall call;
        if (Tolm_SetRegistry(&EngineSettings) < 0) return -1;
    }
    handProxyToLibrary();
    return 0;
}

void Ostrova::LoadUpdateSettings() {
    const std::string lib = LocalBytes(InstallDir) + "/lib";
    const std::string path = lib + "/ovUpdate.ini";
    if (pathExists(path)) {
        std::unique_ptr<wxFileConfig> config = readConfig(path);
        if (config == nullptr || !rereadEngineSettings()) return;
        UpdateUrl = readKey(*config, "UpdateUrl");
        ProgramVersion = readKey(*config, "Version");
        UpdateUser = readKey(*config, "UpdateUser");
        UpdatePassword = readKey(*config, "UpdatePassword");
        Config = std::move(config);
    } else {
        if (!InstallDir.empty()) ensureFolder(lib, 0755);
        ProgramVersion.clear();
        UpdateUrl.clear();
        UpdateUser.clear();
        UpdatePassword.clear();
    }
}
