/*
 * Builds a scenario's user folder inside a temporary directory, gives its root an empty token list
 * and installation settings, and points HOME at it until the destructor puts the previous value
 * back or unsets it. The other methods write further root files through testkit helpers once the
 * object exists.
 */
#include "bridge_home.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "rootdb_kit.h"

namespace malvoctest {

BridgeHome::BridgeHome() {
    // Parents come before children because mkdir makes one level at a time; a folder that already
    // exists or cannot be made throws.
    for (const char* sub : {"/.Ostrova", "/.Ostrova/vroot", "/.Ostrova/vroot/lib", "/.Ostrova/vroot/db", "/work"}) {
        const std::string path = folder() + sub;
        if (mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + path);
    }
    testkit::writeFile(root() + "/lib/OstrovaCore.ini", "[Ostrova]\r\nTolmTsaPolicy=\r\n");
    writeTokenList({});
    if (const char* home = getenv("HOME")) {
        hadHome_ = true;
        previousHome_ = home;
    }
    // HOME changes only after every folder and file above is in place, so a throw leaves it as it
    // was (a destructor does not run for a constructor that throws).
    setenv("HOME", folder().c_str(), 1);
    unsetenv("USERPROFILE");
}

BridgeHome::~BridgeHome() {
    if (hadHome_)
        setenv("HOME", previousHome_.c_str(), 1);
    else
        unsetenv("HOME");
}

void BridgeHome::writeTokenList(const std::vector<testkit::pkcs11::TokenEntry>& entries) const {
    testkit::pkcs11::writeTokenList(root(), entries);
}

void BridgeHome::writeRootDb(const std::vector<X509*>& roots) const {
    testkit::rootdb::Database db;
    for (X509* cert : roots) db.rows.push_back(testkit::rootdb::rowFor(cert));
    testkit::rootdb::writeSignedRootDb(root() + "/db/root.db.p7m", db);
}

void BridgeHome::installRootCer(const std::string& derPath) const {
    testkit::writeFile(root() + "/db/root.cer", testkit::readFile(derPath));
}

}  // namespace malvoctest
