// The desktop program's test installation: a private installation root named
// by a registry file (OSTROVA_REGISTRY_FILE), with its token list, engine and
// update settings, language table, signed root database and the
// remote-signing service's root certificate, and a user folder (USERPROFILE)
// for the object's life; on request also the desktop's shipped data files.
// The library is not started: the program under test starts it. Failures
// throw std::runtime_error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "pki_kit.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace testkit {

// The shipped "languages.xml" (desktop/resources/lib), read from the source
// tree so that the tests cannot drift from it: "1" = "à", "2" = "è", the
// letters the program's messages splice in.
std::string shippedLanguages();
// The four keys, all empty.
extern const char* const kDefaultUpdateSettings;

class DesktopInstallation {
public:
    struct Options {
        std::vector<const Credential*> roots;  // what the root database trusts
        // "lib/tolmtoken.ini"; none: no token list (the library does not start).
        std::optional<std::vector<pkcs11::TokenEntry>> tokens = std::vector<pkcs11::TokenEntry>{};
        std::string languages = shippedLanguages();                          // "lib/languages.xml"
        std::optional<std::string> updateSettings = kDefaultUpdateSettings;  // "lib/ovUpdate.ini"
        bool userSettingsFolder = true;                                      // "<home>/.Ostrova" exists (0700)
    };
    DesktopInstallation() : DesktopInstallation(Options{}) {}
    explicit DesktopInstallation(const Options& options);
    DesktopInstallation(const DesktopInstallation&) = delete;
    DesktopInstallation& operator=(const DesktopInstallation&) = delete;

    // The installation root as the registry names it (with a trailing '/').
    std::string root() const { return dir_.file("install") + "/"; }
    std::string home() const { return dir_.file("home"); }
    // "<home>/.Ostrova/<name>".
    std::string userFile(const std::string& name) const { return home() + "/.Ostrova/" + name; }
    std::string registryFile() const { return dir_.file("registry.ini"); }
    // A path in the private folder, beside "install" and "home".
    std::string file(const std::string& name) const { return dir_.file(name); }

    void writeTokenList(const std::vector<pkcs11::TokenEntry>& entries) const;
    // The desktop's shipped data files (desktop/resources/lib, bin and four
    // built-in images) copied where the installation puts them:
    // "lib/languages.xml" (replacing the one of the options),
    // "lib/license.txt", "bin/logo.png" and the report images in "bin/image/".
    void installDataFiles() const;
    // The registry names another installation root from now on.
    void nameRoot(const std::string& root) const;

private:
    TempDir dir_;
    ScopedEnv registry_;
    ScopedEnv userFolder_;
};

}  // namespace testkit
