/*
 * Creates a private installation root and user folder, writes an empty token list and a signed
 * root database of the given roots, then starts the engine on that root. The destructor stops the
 * engine.
 */
#include "trusted_installation.h"

#include <sys/stat.h>

#include <stdexcept>

#include "engine_fixture.h"
#include "halvard.h"
#include "rootdb_kit.h"

namespace testkit {

TrustedInstallation::TrustedInstallation(const std::vector<const Credential*>& roots)
    : userFolder_("USERPROFILE", dir_.file("home").c_str()) {
    const std::string root = dir_.file("install");
    const std::string user = dir_.file("home");
    for (const std::string& folder : {root, root + "/db", user, user + "/.Ostrova"})
        if (mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + folder);
    pkcs11::writeTokenList(root, {});
    rootdb::Database db;
    for (const Credential* c : roots) db.rows.push_back(rootdb::rowFor(c->cert()));
    rootdb::writeSignedRootDb(root + "/db/root.db.p7m", db);
    TOLM_SETTINGS settings = pkcs11::settingsFor(root);
    // A failure here throws from the constructor, so the destructor and its terminate call never
    // run for a start that did not succeed.
    if (Tolm_Initialize(0, 0, 0, &settings) != TOLM_OK) throw std::runtime_error("Tolm_Initialize");
}

TrustedInstallation::~TrustedInstallation() { Tolm_Terminate(); }

}  // namespace testkit
