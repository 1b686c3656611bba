// The CRL cache in a started engine: created with its exact table when
// missing, one row per (url, issuer name), replaced on store, left alone when
// it is not a usable database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <clocale>

#include "rootdb_kit.h"
#include "db/crl_cache.h"
#include "db_fixture.h"
#include "halvard.h"

namespace {

using dbtest::Installation;
using testkit::CertSpec;
using testkit::Credential;

// The exact CREATE statement the cache file must hold; tests compare it as text with what
// testkit::rootdb::tableStatements reads from the file, so a change to a column name, type or the
// key fails them.
const char* const kCreateTable = "CREATE TABLE crl (url varchar(1000),name text,pemcrl text,PRIMARY KEY(url,name))";

// With an empty url no CRL URL goes into the spec, so the leaf has no address to key a cache row
// by.
Credential leafWithCrl(const Credential& issuer, const std::string& url) {
    CertSpec spec = testkit::signerSpec("Bruno", "Cache", "TINIT-BRUNO");
    if (!url.empty()) spec.crlUrls = {url};
    return issuer.issue(spec);
}

// Rows of the cache as "url|name" lines, or "<error>" when it cannot be read.
std::vector<std::string> rows(const std::string& path) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select url, name from crl order by url", -1, &stmt, nullptr) != SQLITE_OK) {
        out.push_back("<error>");
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + "|" +
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    }
    // Both calls are harmless on a null statement or a handle whose open failed, so they run on
    // every path.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// A missing entry gives a null pointer, which der turns into an empty string, so a failed lookup
// never equals a real CRL's DER.
std::string cachedDer(X509* cert) { return dbtest::der(halvard::cachedCrlOf(cert).get()); }

// Each test starts the engine on a fresh installation, which its destructor terminates; the issuer
// root is made anew per test.
class CrlCache : public ::testing::Test {
protected:
    void SetUp() override { install.start(); }
    Installation install;
    Credential issuer = testkit::makeRoot("CRL Issuer Root");
};

TEST_F(CrlCache, MissingCacheIsCreatedWithItsTable) {
    Credential leaf = leafWithCrl(issuer, "http://127.0.0.1/crl/a.crl");
    EXPECT_EQ(halvard::cachedCrlOf(leaf.cert()), nullptr);
    // Only a lookup has run, yet the file and its table must exist: the cache is created on first
    // use.
    ASSERT_TRUE(testkit::fileExists(install.crlCache()));
    EXPECT_EQ(testkit::rootdb::tableStatements(install.crlCache()), kCreateTable);
    EXPECT_EQ(rows(install.crlCache()), std::vector<std::string>{});
}

TEST_F(CrlCache, StoreLooksUpAndReplacesPerUrlAndIssuer) {
    const std::string urlA = "http://127.0.0.1/crl/a.crl";
    const std::string urlB = "ldap://127.0.0.1/cn=CRL%20Issuer?certificateRevocationList;binary";
    Credential leafA = leafWithCrl(issuer, urlA);
    Credential sameUrlA = leafWithCrl(issuer, urlA);
    Credential leafB = leafWithCrl(issuer, urlB);
    // Same URL under another issuer: no row matches it, since the issuer name is part of the key.
    Credential otherIssuer = leafWithCrl(testkit::makeRoot("Other CRL Root"), urlA);
    // Two CRLs of one issuer that can be told apart: the first lists serial 7, the second 7 and 9
    // with a later lastUpdate.
    auto first = dbtest::makeCrl(issuer, time(nullptr) - 3600, {7});
    auto second = dbtest::makeCrl(issuer, time(nullptr) - 60, {7, 9});

    EXPECT_EQ(halvard::saveCachedCrl(leafA.cert(), dbtest::der(first.get())), 0);
    EXPECT_EQ(cachedDer(leafA.cert()), dbtest::der(first.get()));
    EXPECT_EQ(cachedDer(sameUrlA.cert()), dbtest::der(first.get()))
        << "the key is the URL and issuer, not the certificate";
    EXPECT_EQ(halvard::cachedCrlOf(leafB.cert()), nullptr);
    EXPECT_EQ(halvard::cachedCrlOf(otherIssuer.cert()), nullptr);

    // Storing again under the same key overwrites the row; storing under urlB adds a row and
    // leaves urlA's second CRL in place.
    EXPECT_EQ(halvard::saveCachedCrl(leafA.cert(), dbtest::der(second.get())), 0);
    EXPECT_EQ(cachedDer(leafA.cert()), dbtest::der(second.get()));
    EXPECT_EQ(halvard::saveCachedCrl(leafB.cert(), dbtest::der(first.get())), 0);
    EXPECT_EQ(cachedDer(leafB.cert()), dbtest::der(first.get()));
    EXPECT_EQ(cachedDer(leafA.cert()), dbtest::der(second.get()));

    const std::string name = "/C=IT/O=Ostrova Test/CN=CRL Issuer Root";
    // Two rows, not three: urlA's first CRL was replaced, not kept beside the second.
    EXPECT_EQ(rows(install.crlCache()), (std::vector<std::string>{urlA + "|" + name, urlB + "|" + name}));
    EXPECT_NE(halvard::cachedCrlByKeyAndName(urlA.c_str(), name.c_str()), nullptr);
    // A name carrying quote characters matches no row, so the issuer name reaches the query as a
    // value, not as SQL text.
    EXPECT_EQ(halvard::cachedCrlByKeyAndName(urlA.c_str(), (name + "' or '1'='1").c_str()), nullptr);
}

TEST_F(CrlCache, CertificateWithoutUrlHasNoCachedCrl) {
    Credential leaf = leafWithCrl(issuer, "");
    auto crl = dbtest::makeCrl(issuer, time(nullptr));
    EXPECT_EQ(halvard::cachedCrlOf(leaf.cert()), nullptr);
    EXPECT_EQ(halvard::saveCachedCrl(leaf.cert(), dbtest::der(crl.get())), TOLM_FAIL);
    EXPECT_EQ(halvard::saveCachedCrl(nullptr, dbtest::der(crl.get())), TOLM_FAIL);
    EXPECT_EQ(halvard::saveCachedCrl(leafWithCrl(issuer, "http://127.0.0.1/x.crl").cert(), ""), TOLM_FAIL);
}

TEST_F(CrlCache, UnusableCacheFileIsLeftAlone) {
    Credential leaf = leafWithCrl(issuer, "http://127.0.0.1/crl/a.crl");
    auto crl = dbtest::makeCrl(issuer, time(nullptr));
    // Bytes of a valid SQLite file lacking the crl table, built as a separate file in the same
    // folder and read back whole.
    std::string otherTable;
    {
        sqlite3* db = nullptr;
        std::string path = install.ostrova() + "/other.db";
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE other (x text)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        otherTable = testkit::readFile(path);
    }
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not a database", std::string("this is not an SQLite database, just text\n")},
        {"a database without the table", otherTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites crl.db before each round; the last check shows neither the lookup nor the
        // failed store rewrote or recreated the file.
        testkit::writeFile(install.crlCache(), c.bytes);
        EXPECT_EQ(halvard::cachedCrlOf(leaf.cert()), nullptr);
        EXPECT_EQ(halvard::saveCachedCrl(leaf.cert(), dbtest::der(crl.get())), TOLM_FAIL);
        EXPECT_EQ(testkit::readFile(install.crlCache()), c.bytes);
    }
}

TEST_F(CrlCache, NullCrlColumnCountsAsNoRow) {
    Credential leaf = leafWithCrl(issuer, "http://127.0.0.1/crl/null.crl");
    // Creates the cache with its table first, so the NULL row below lands in the real schema under
    // this leaf's URL and issuer name.
    halvard::createCrlCacheDb(install.crlCache().c_str());
    sqlite3* db = nullptr;
    sqlite3_open(install.crlCache().c_str(), &db);
    sqlite3_exec(db,
                 "insert into crl values('http://127.0.0.1/crl/null.crl', "
                 "'/C=IT/O=Ostrova Test/CN=CRL Issuer Root', NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The row exists under the right key, but a NULL pemcrl yields no CRL.
    EXPECT_EQ(halvard::cachedCrlOf(leaf.cert()), nullptr);
}

TEST(CrlCacheWithoutFolder, NoOstrovaFolderMeansNoCache) {
    dbtest::Layout layout;
    layout.ostrovaFolder = false;
    Installation install(layout);
    install.start();
    Credential issuer = testkit::makeRoot("Folderless CRL Root");
    Credential leaf = leafWithCrl(issuer, "http://127.0.0.1/crl/a.crl");
    auto crl = dbtest::makeCrl(issuer, time(nullptr));
    EXPECT_EQ(halvard::saveCachedCrl(leaf.cert(), dbtest::der(crl.get())), TOLM_FAIL);
    EXPECT_EQ(halvard::cachedCrlOf(leaf.cert()), nullptr);
    // The user folder stays empty: neither .Ostrova nor crl.db is created when the folder is
    // missing.
    EXPECT_EQ(dbtest::folderEntries(install.userFolder()), std::vector<std::string>{});
}

TEST(CrlCacheWithoutFolder, NonAsciiUserFolderUnderTheCLocale) {
    // The C locale is set before the engine starts, so the cache path is built under it from a
    // folder name holding non-ASCII UTF-8 bytes.
    setlocale(LC_ALL, "C");
    dbtest::Layout layout;
    layout.userFolderName =
        "Fran\xC3\xA7oise \xC5\x81\xC3\xB3"
        "d\xC5\xBA";
    Installation install(layout);
    install.start();
    Credential issuer = testkit::makeRoot("Accented CRL Root");
    Credential leaf = leafWithCrl(issuer, "http://127.0.0.1/crl/a.crl");
    auto crl = dbtest::makeCrl(issuer, time(nullptr));
    EXPECT_EQ(halvard::saveCachedCrl(leaf.cert(), dbtest::der(crl.get())), 0);
    EXPECT_EQ(cachedDer(leaf.cert()), dbtest::der(crl.get()));
    // The very bytes of the folder name, not a converted form.
    EXPECT_EQ(dbtest::folderEntries(install.ostrova()), std::vector<std::string>{"crl.db"});
    EXPECT_EQ(testkit::rootdb::tableStatements(install.crlCache()), kCreateTable);
}

TEST(CrlCacheWithoutFolder, UserFolderThatLooksLikeAUri) {
    // A relative user folder "file:u": SQLite must see a path, not a URI.
    dbtest::Layout layout;
    layout.userFolderName = "file:u";
    Installation install(layout);
    // Strips the trailing "/file:u", seven characters, leaving the folder that holds the user
    // folder.
    std::string parent = install.userFolder().substr(0, install.userFolder().size() - 7);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The working folder becomes that parent so the relative USERPROFILE "file:u" resolves to the
    // user folder; the setenv below replaces the absolute value the constructor set.
    ASSERT_EQ(chdir(parent.c_str()), 0);
    setenv("USERPROFILE", "file:u", 1);
    install.start();
    Credential issuer = testkit::makeRoot("URI-like CRL Root");
    Credential leaf = leafWithCrl(issuer, "http://127.0.0.1/crl/a.crl");
    auto crl = dbtest::makeCrl(issuer, time(nullptr));
    EXPECT_EQ(halvard::saveCachedCrl(leaf.cert(), dbtest::der(crl.get())), 0);
    EXPECT_EQ(cachedDer(leaf.cert()), dbtest::der(crl.get()));
    EXPECT_EQ(dbtest::folderEntries(install.ostrova()), std::vector<std::string>{"crl.db"});
    EXPECT_EQ(chdir(saved), 0);
}

}  // namespace
