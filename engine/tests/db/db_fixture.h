// An installation and a user folder in a private temporary folder, and an
// engine started on them (no token module), for the root database tests.
#pragma once

#include <string>
#include <vector>

#include "pki_kit.h"
#include "rootdb_kit.h"
#include "temp_dir.h"

namespace dbtest {

struct Layout {
    std::string userFolderName = "home";  // may hold any bytes
    bool ostrovaFolder = true;            // "<user folder>/.Ostrova" exists
};

class Installation {
public:
    explicit Installation(const Layout& layout = Layout());
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Tolm_Initialize with this installation's root and USERPROFILE set to
    // its user folder; TOLM_OK expected.
    void start();
    void stop();

    const std::string& root() const { return root_; }
    const std::string& userFolder() const { return user_; }
    std::string ostrova() const { return user_ + "/.Ostrova"; }
    std::string signedDb() const { return root_ + "/db/root.db.p7m"; }
    std::string crlCache() const { return ostrova() + "/crl.db"; }

    void writeDb(const testkit::rootdb::Database& db) const { testkit::rootdb::writeSignedRootDb(signedDb(), db); }

private:
    testkit::TempDir dir_;
    std::string root_;
    std::string user_;
    bool started_ = false;
};

// Names of the entries in a folder, sorted ("" entries excluded).
std::vector<std::string> folderEntries(const std::string& path);

// DER of a certificate or CRL, to compare them.
std::string der(X509* cert);
std::string der(X509_CRL* crl);

// A CRL of issuer; revoked serials as big-endian bytes; lastUpdate picks it apart.
halvard::X509CrlPtr makeCrl(const testkit::Credential& issuer, time_t lastUpdate,
                            const std::vector<long>& revoked = {});

}  // namespace dbtest

// A build with a real anchor has no test signer: the signed-database tests skip.
#define SKIP_WITHOUT_TEST_ANCHOR() \
    if (!testkit::rootdb::testAnchorAvailable()) GTEST_SKIP() << "built with OSTROVA_ROOTDB_ANCHOR: no test signer"
