/*
 * Builds a private installation of the desktop program in a temporary folder and points the
 * registry file and the user folder at it for the object's life. The constructor makes the
 * folders, names the root in the registry file, writes the engine settings, language table,
 * optional update settings and token list, signs a root database from the given roots and copies
 * the remote-signing service's root certificate. installDataFiles and nameRoot can be called
 * afterwards to add the shipped data files or to point the registry at another root.
 */
#include "desktop_installation.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "remote_service.h"
#include "rootdb_kit.h"

namespace testkit {

std::string shippedLanguages() {
    const std::string path = OSTROVA_DESKTOP_RESOURCES "/lib/languages.xml";
    if (!fileExists(path)) throw std::runtime_error("missing " + path);
    return readFile(path);
}

const char* const kDefaultUpdateSettings = "[Ostrova]\nUpdateUrl=\nVersion=\nUpdateUser=\nUpdatePassword=\n";

// dir_ is declared before registry_ and userFolder_, so it exists when their initializers ask it
// for paths; reordering the members would break this.
DesktopInstallation::DesktopInstallation(const Options& options)
    : registry_("OSTROVA_REGISTRY_FILE", dir_.file("registry.ini").c_str()),
      userFolder_("USERPROFILE", dir_.file("home").c_str()) {
    const std::string install = dir_.file("install");
    // mkdir makes one level and fails on an existing folder, so parents come first in this list
    // and each folder must be new.
    for (const std::string& folder : {install, install + "/lib", install + "/db", home()})
        if (mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + folder);
    if (options.userSettingsFolder && mkdir((home() + "/.Ostrova").c_str(), 0700) != 0)
        throw std::runtime_error("mkdir .Ostrova");
    // root() ends in '/', so the registry names "install/" with the slash.
    nameRoot(root());
    writeFile(install + "/lib/OstrovaCore.ini", "[Ostrova]\r\n");
    writeFile(install + "/lib/languages.xml", options.languages);
    if (options.updateSettings) writeFile(install + "/lib/ovUpdate.ini", *options.updateSettings);
    // The default is an empty list, which is still written; only an absent list leaves the library
    // unable to start.
    if (options.tokens) writeTokenList(*options.tokens);
    rootdb::Database db;
    for (const Credential* c : options.roots) db.rows.push_back(rootdb::rowFor(c->cert()));
    rootdb::writeSignedRootDb(install + "/db/root.db.p7m", db);
    std::filesystem::copy_file(remote::RemoteService::rootCerPath(), install + "/db/root.cer");
}

void DesktopInstallation::writeTokenList(const std::vector<pkcs11::TokenEntry>& entries) const {
    pkcs11::writeTokenList(dir_.file("install"), entries);
}

void DesktopInstallation::installDataFiles() const {
    namespace fs = std::filesystem;
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    const fs::path resources(OSTROVA_DESKTOP_RESOURCES);
    // Because root() ends in '/', root() + "lib" is "install/lib"; overwriting replaces the
    // languages.xml written by the constructor.
    for (const char* folder : {"lib", "bin"}) fs::copy(resources / folder, root() + folder, options);
    // The report's pictures are the built-in images of those names, as the install lays them out.
    fs::create_directories(root() + "bin/image");
    for (const char* name : {"firma_ok.png", "firma_bad.png", "certificati_ok.png", "certificati_bad.png"})
        fs::copy_file(resources / "builtin" / name, root() + "bin/image/" + name, fs::copy_options::overwrite_existing);
}

// Writes the root as given, so callers should pass it with a trailing '/' as root() does.
void DesktopInstallation::nameRoot(const std::string& root) const {
    writeFile(registryFile(), "[SOFTWARE\\Brenvikor\\tolm]\r\nTolmRoot=" + root + "\r\n");
}

}  // namespace testkit
