// The private user folder a scenario's JVM runs with: HOME points at it (and
// USERPROFILE, which would win over HOME, is unset) for the life of the
// object, so the bridge's root is "<folder>/.Ostrova/vroot/". It holds the
// root's token list ("lib/tolmtoken.ini"), installation settings
// ("lib/OstrovaCore.ini"), root database ("db/root.db.p7m") and remote-signing
// CA file ("db/root.cer"). The per-user settings file
// "<folder>/.Ostrova/OstrovaCore.ini", which would win whole over the root's,
// exists only when a test writes it.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "temp_dir.h"

namespace malvoctest {

class BridgeHome {
public:
    BridgeHome();
    ~BridgeHome();
    BridgeHome(const BridgeHome&) = delete;
    BridgeHome& operator=(const BridgeHome&) = delete;

    const std::string& folder() const { return dir_.path(); }
    // "<folder>/.Ostrova/vroot" (the bridge adds the trailing '/').
    std::string root() const { return folder() + "/.Ostrova/vroot"; }
    // A file in a work folder beside (not inside) ".Ostrova".
    std::string work(const std::string& name) const { return folder() + "/work/" + name; }

    void writeTokenList(const std::vector<testkit::pkcs11::TokenEntry>& entries) const;
    // A root database signed by the build's test signer, holding these roots.
    void writeRootDb(const std::vector<X509*>& roots) const;
    void installRootCer(const std::string& derPath) const;

private:
    testkit::TempDir dir_;
    std::string previousHome_;
    bool hadHome_ = false;
};

}  // namespace malvoctest
