// The older root lookup and ENGINE_CheckContex on the paths of the older
// setters: hits and misses, unset, cleared and replaced paths, refused
// databases, and no copy left behind.
#include <sys/stat.h>

#include "core/legacy_settings.h"
#include "db/root_lookup.h"
#include "halvard.h"
#include "legacy_fixture.h"
#include "rootdb_kit.h"

namespace legacytest {
namespace {

using testkit::Credential;
namespace rootdb = testkit::rootdb;

class LegacyRootLookupTest : public LegacyTest {
protected:
    // The base SetUp runs first so that logging and paths are in place even when the test is
    // skipped. Without the test anchor, no signed database can be checked.
    void SetUp() override {
        LegacyTest::SetUp();
        SKIP_WITHOUT_TEST_ANCHOR();
    }
    static Credential leafOf(const Credential& issuer) { return issuer.issue(leafSpec()); }
    // A certificate counts as found when the lookup returns a non-null root; each call makes a new
    // lookup from the current settings.
    static bool found(const Credential& cert) { return halvard::legacy::rootOfCertificate(cert.cert()) != nullptr; }
};

TEST_F(LegacyRootLookupTest, FindsExactlyTheListedRoots) {
    const Credential other = testkit::makeRoot("Ostrova Legacy Absent CA");
    trustRoots({root_});
    halvard::X509Ptr root = halvard::legacy::rootOfCertificate(leafOf(*root_).cert());
    EXPECT_EQ(der(root.get()), der(root_->cert()));
    EXPECT_FALSE(found(leafOf(other)));
    const std::string key = rootdb::issuerKey(leafOf(*root_).cert());
    // The same key matches the listed root by its exact name. The name with quoting text appended
    // is taken literally and must match nothing.
    EXPECT_NE(halvard::legacy::rootByKeyAndName(key.c_str(), "/C=IT/O=Ostrova Test/CN=Ostrova Legacy CA"), nullptr);
    EXPECT_EQ(halvard::legacy::rootByKeyAndName(key.c_str(), "/C=IT/O=Ostrova Test/CN=Ostrova Legacy CA' or '1'='1"),
              nullptr);
    EXPECT_EQ(ENGINE_CheckContex(), 0);
    // The copy lives for one lookup only, and never at the default path itself.
    EXPECT_EQ(folderEntries(copiesFolder()), std::vector<std::string>{});
    const std::string text = log();
    EXPECT_NE(text.find("Message type INFO: ENGINE_getRootByKeyAndName():Query preparata..\n"), std::string::npos);
    EXPECT_NE(
        text.find(
            "Message type DEBUG: ENGINE_getRootByCer():Nome Certificato :/C=IT/O=Ostrova Test/CN=Ostrova Legacy CA\n"),
        std::string::npos);
    EXPECT_NE(text.find("Message type DEBUG: ENGINE_CheckContex():P7M Valido\n"), std::string::npos);
}

TEST_F(LegacyRootLookupTest, UnsetClearedAndReplacedPaths) {
    const Credential second = testkit::makeRoot("Ostrova Legacy Second CA");
    const Credential cert = leafOf(*root_);
    // Never set: nothing is found, nothing checked.
    EXPECT_FALSE(found(cert));
    EXPECT_EQ(ENGINE_CheckContex(), -1);
    trustRoots({root_});
    const std::string context = contextPath();
    const std::string copy = copiesFolder() + "/root.db";

    // Clearing the context alone is enough to make lookups fail and the check return -1, with its
    // null-context log line.
    ENGINE_setContext(nullptr);
    EXPECT_FALSE(found(cert));
    EXPECT_EQ(ENGINE_CheckContex(), -1);
    EXPECT_NE(log().find("Message type DEBUG: ENGINE_CheckContex():variabile Contex Nulla\n"), std::string::npos);
    ENGINE_setContext(context.c_str());
    // With the context set but no default path, the lookup fails while the check still passes,
    // because the check does not need a copy.
    ENGINE_setDefaultDBPath(nullptr);
    EXPECT_FALSE(found(cert));
    EXPECT_EQ(ENGINE_CheckContex(), 0) << "the check needs no copy";
    ENGINE_setDefaultDBPath(copy.c_str());
    EXPECT_TRUE(found(cert));

    // A second context replaces the first.
    const std::string secondContext = dir_.file("second.p7m");
    rootdb::Database db;
    db.rows.push_back(rootdb::rowFor(second.cert()));
    rootdb::writeSignedRootDb(secondContext, db);
    // The second database lists only the second root, so the first root's leaf is no longer found.
    ENGINE_setContext(secondContext.c_str());
    EXPECT_FALSE(found(cert));
    EXPECT_TRUE(found(leafOf(second)));

    // A second default path replaces the first: a folder that does not exist
    // gives no root, an existing one gives it back.
    ENGINE_setDefaultDBPath(dir_.file("missing/root.db").c_str());
    EXPECT_FALSE(found(leafOf(second)));
    ENGINE_setDefaultDBPath(copy.c_str());
    EXPECT_TRUE(found(leafOf(second)));
    EXPECT_EQ(folderEntries(copiesFolder()), std::vector<std::string>{});
}

TEST_F(LegacyRootLookupTest, RefusedDatabasesGiveNoRoot) {
    trustRoots({root_});
    const std::string good = testkit::readFile(contextPath());
    rootdb::Database db;
    db.rows.push_back(rootdb::rowFor(root_->cert()));
    const Credential stranger = testkit::makeDatabaseSigning().signer;
    rootdb::writeSignedRootDb(dir_.file("foreign.p7m"), db, stranger);
    std::string tampered = good;
    // One letter of a known text inside the signed content is changed, so the content no longer
    // matches its signature. The ASSERT stops the test if that text is absent.
    const size_t at = tampered.find("rootca");
    ASSERT_NE(at, std::string::npos);
    tampered[at] = 'R';
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not an envelope", "this is not an envelope\n"},
        {"signed by someone the anchor does not know", testkit::readFile(dir_.file("foreign.p7m"))},
        {"tampered content", tampered},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the context file in place. The check must return -1, the root must
        // not be found, and no copy may stay in the copies folder.
        testkit::writeFile(contextPath(), c.bytes);
        EXPECT_EQ(ENGINE_CheckContex(), -1);
        EXPECT_FALSE(found(leafOf(*root_)));
        EXPECT_EQ(folderEntries(copiesFolder()), std::vector<std::string>{});
    }
    EXPECT_NE(log().find("Message type DEBUG: ENGINE_CheckContex():P7M Non Valido\n"), std::string::npos);
    // Restoring the good bytes makes the root findable again, so a refused file leaves no lasting
    // effect on later lookups.
    testkit::writeFile(contextPath(), good);
    EXPECT_TRUE(found(leafOf(*root_)));
}

// This is a plain TEST with no fixture, so nothing is set up or cleared around it apart from its
// own calls.
TEST(LegacySettings, SettersKeepCopiesAndNullClears) {
    char text[] = "first/path";
    ENGINE_setContext(text);
    // The buffer is changed after the call and the stored path stays the same, which shows the
    // setter keeps its own copy.
    text[0] = 'X';
    EXPECT_STREQ(halvard::legacy::contextPath(), "first/path");
    ENGINE_setContext("second/path");
    EXPECT_STREQ(halvard::legacy::contextPath(), "second/path");
    ENGINE_setProxyPassword("pw");
    EXPECT_STREQ(halvard::legacy::proxyPassword(), "pw");
    // All six setters share one signature, so a single list of function pointers clears each one
    // with null; every getter must then return null.
    for (auto* setter : {ENGINE_setContext, ENGINE_setDefaultDBPath, ENGINE_setCRLCache, ENGINE_setProxy,
                         ENGINE_setProxyUser, ENGINE_setProxyPassword})
        setter(nullptr);
    for (const char* value :
         {halvard::legacy::contextPath(), halvard::legacy::defaultDbPath(), halvard::legacy::crlCachePath(),
          halvard::legacy::proxy(), halvard::legacy::proxyUser(), halvard::legacy::proxyPassword()})
        EXPECT_EQ(value, nullptr);
}

}  // namespace
}  // namespace legacytest
