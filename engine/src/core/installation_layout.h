// The installation's files as the engine derives them at start from the
// settings' installation root and the user's folder: the one place these
// paths are built. Each is joined with "/" whatever the root ends with.
#pragma once

#include <string>

namespace halvard::engine {

struct InstallationLayout {
    std::string tokenList;     // <root>/lib/tolmtoken.ini
    std::string rootCert;      // <root>/db/root.cer, the remote-signing service's root
    std::string signedRootDb;  // <root>/db/root.db.p7m
    // Per-user files: "" without a usable user folder, never a path below
    // the file system root.
    std::string userRootDb;  // <user>/.Ostrova/root.db
    std::string crlCache;    // <user>/.Ostrova/crl.db
};

inline InstallationLayout installationLayoutOf(const std::string& root, const std::string& userFolder) {
    InstallationLayout layout;
    layout.tokenList = root + "/lib/tolmtoken.ini";
    layout.rootCert = root + "/db/root.cer";
    layout.signedRootDb = root + "/db/root.db.p7m";
    if (!userFolder.empty()) {
        layout.userRootDb = userFolder + "/.Ostrova/root.db";
        layout.crlCache = userFolder + "/.Ostrova/crl.db";
    }
    return layout;
}

}  // namespace halvard::engine
