// Before the first engine start there is no database: every lookup gives
// nothing and no file is touched, while an explicit envelope check works.
#include <gtest/gtest.h>

#include "db/crl_cache.h"
#include "db/root_lookup.h"
#include "db_fixture.h"
#include "halvard.h"

namespace {

TEST(BeforeTheFirstStart, NothingIsFoundAndNoFileTouched) {
    // A user folder that a start would use, so a stray access would show.
    dbtest::Installation install;
    testkit::Credential root = testkit::makeRoot("Unstarted Root");
    testkit::CertSpec spec = testkit::signerSpec("Dario", "Unstarted", "TINIT-DARIO");
    spec.crlUrls = {"http://127.0.0.1/crl/u.crl"};
    testkit::Credential leaf = root.issue(spec);
    auto crl = dbtest::makeCrl(root, time(nullptr));

    EXPECT_EQ(Tolm_GetROOTDBFile(), nullptr);
    EXPECT_EQ(Tolm_GetRootVersion(), nullptr);
    EXPECT_EQ(halvard::rootOfCertificate(leaf.cert()), nullptr);
    EXPECT_EQ(halvard::rootDatabaseVersion(), std::nullopt);
    EXPECT_EQ(halvard::cachedCrlOf(leaf.cert()), nullptr);
    EXPECT_EQ(halvard::cachedCrlByKeyAndName("http://127.0.0.1/crl/u.crl", "/CN=x"), nullptr);
    EXPECT_EQ(halvard::saveCachedCrl(leaf.cert(), dbtest::der(crl.get())), TOLM_FAIL);
    EXPECT_EQ(dbtest::folderEntries(install.ostrova()), std::vector<std::string>{});
}

TEST(BeforeTheFirstStart, ExplicitEnvelopeCheckNeedsNoStart) {
    SKIP_WITHOUT_TEST_ANCHOR();
    testkit::TempDir dir;
    std::string path = dir.file("root.db.p7m");
    testkit::rootdb::writeSignedRootDb(path, testkit::rootdb::Database());
    EXPECT_EQ(Tolm_CheckContexDB(path.c_str()), TOLM_OK);
    EXPECT_EQ(Tolm_GetROOTDBFile(), nullptr);
}

}  // namespace
