// The older CRL check on the key-keyed cache: every code of CRL_verify and
// CRL_validitycheck from PKI-kit CRLs, a download from the loopback HTTP
// server stored before the check, and the two caches side by side.
#include <sqlite3.h>

#include <ctime>
#include <functional>

#include "core/legacy_settings.h"
#include "crl_server.h"
#include "db/crl_cache.h"
#include "halvard.h"
#include "legacy_fixture.h"
#include "revocation.h"
#include "rootdb_kit.h"
#include "trusted_installation.h"
#include "verify/legacy_checks.h"

namespace legacytest {
namespace {

using halvard::verify::CrlSource;
using testkit::Credential;
using testkit::CrlSpec;

// Returns null when the DER does not parse; callers assert on it.
halvard::X509CrlPtr crlOf(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return halvard::X509CrlPtr(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
}

// "key|name|pemcrl" rows of a cache file's crl table, or "<error>".
std::vector<std::string> keyRows(const std::string& path) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // Opened read-only, so reading rows never creates or alters the cache.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // A file without the crl table, or with the url-keyed one (no key column), fails to prepare
    // and yields a single "<error>" row.
    if (sqlite3_prepare_v2(db, "select key, name, pemcrl from crl", -1, &stmt, nullptr) != SQLITE_OK) {
        out.push_back("<error>");
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < 3; ++i) {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                // SQL NULL columns show as "<NULL>", so they are not mistaken for empty text.
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "<NULL>");
            }
            out.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// As SQLite keeps it: the statement with its first words in upper case.
const char* const kKeyTable = "CREATE TABLE crl (key varchar(100),name text,pemcrl text,PRIMARY KEY(key,name))";
const char* const kUrlTable = "CREATE TABLE crl (url varchar(1000),name text,pemcrl text,PRIMARY KEY(url,name))";
const char* const kRootName = "/C=IT/O=Ostrova Test/CN=Ostrova Legacy CA";

using LegacyCrlTest = LegacyTest;

TEST_F(LegacyCrlTest, EveryCodeOfTheCheckFromTheCache) {
    const time_t now = time(nullptr);
    // Same name and key identifier as the root, another key.
    const Credential otherKey(root_->certRef(), testkit::newRsaKey());
    struct Case {
        const char* name;
        std::function<CrlSpec(const Credential&)> spec;
        const Credential* signer;
        int verify;
        int status;
    };
    // Builds a CRL spec listing the given certificate with a reason and a revocation time; the
    // time defaults to 0.
    auto listed = [](int reason, time_t at = 0) {
        return [reason, at](const Credential& cert) {
            CrlSpec s;
            s.revoked = {testkit::revokedEntry(cert, at, reason)};
            return s;
        };
    };
    const Case cases[] = {
        {"not yet valid",
         [&](const Credential&) {
             CrlSpec s;
             s.lastUpdate = now + kDay;
             s.nextUpdate = now + 2 * kDay;
             return s;
         },
         root_, 0, 0},
        {"expired",
         [&](const Credential&) {
             CrlSpec s;
             s.lastUpdate = now - 2 * kDay;
             s.nextUpdate = now - kDay;
             return s;
         },
         root_, 3, 3},
        {"signed by another key", [](const Credential&) { return CrlSpec{}; }, &otherKey, 7, 7},
        {"no next update",
         [](const Credential&) {
             CrlSpec s;
             // Without nextUpdate both checks give -1.
             s.withNextUpdate = false;
             return s;
         },
         root_, -1, -1},
        {"on hold", listed(CRL_REASON_CERTIFICATE_HOLD), root_, 0, 6},
        {"key compromise", listed(CRL_REASON_KEY_COMPROMISE), root_, 0, 1},
        {"removed from the CRL", listed(CRL_REASON_REMOVE_FROM_CRL), root_, 0, 1},
        {"revoked last year", listed(-1, now - 365 * kDay), root_, 0, 1},
        {"not listed", [](const Credential&) { return CrlSpec{}; }, root_, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 1 is never used, because the source below is the cache.
        const Credential cert = certWith("http://127.0.0.1:1/crl", "");
        halvard::X509CrlPtr crl = crlOf(testkit::makeCrlDer(*c.signer, c.spec(cert)));
        ASSERT_TRUE(crl);
        EXPECT_EQ(halvard::legacy::checkCrl(crl.get(), root_->cert()), c.verify);
        // The CRL must be stored before crlStatus reads it from the cache.
        ASSERT_EQ(halvard::legacy::saveCachedCrl(cert.cert(), der(crl.get())), 0);
        EXPECT_EQ(halvard::legacy::crlStatus(cert.cert(), root_->cert(), CrlSource::cache), c.status);
    }
    // The issuer's key cannot be read.
    halvard::X509CrlPtr crl = crlOf(testkit::makeCrlDer(*root_));
    // With no issuer certificate, there is no key to verify against, giving -1.
    EXPECT_EQ(halvard::legacy::checkCrl(crl.get(), nullptr), -1);
    EXPECT_NE(log().find("Message type INFO: CRL_validitycheck():Certificato revocato o sospeso\n"), std::string::npos);
    EXPECT_EQ(log().find("Function:"), std::string::npos) << "older records carry no label";
}

TEST_F(LegacyCrlTest, NoCrlGivesNine) {
    const Credential cert = certWith("http://127.0.0.1:1/crl", "");
    // An empty cache gives 9, and the lookup creates the file with its table.
    EXPECT_EQ(halvard::legacy::crlStatus(cert.cert(), root_->cert(), CrlSource::cache), 9);
    // The cache was created with its table, and holds nothing.
    EXPECT_EQ(testkit::rootdb::tableStatements(dir_.file("legacy-crl.db")), kKeyTable);
    // A download from a certificate without a distribution point: none.
    EXPECT_EQ(halvard::legacy::crlStatus(certWith("", "").cert(), root_->cert(), CrlSource::download), 9);
    // A distribution point nobody answers at.
    EXPECT_EQ(halvard::legacy::crlStatus(cert.cert(), root_->cert(), CrlSource::download), 9);
    EXPECT_EQ(keyRows(dir_.file("legacy-crl.db")), std::vector<std::string>{});
}

TEST_F(LegacyCrlTest, WithoutACachePathNothingIsOpened) {
    // With no cache path, the save fails, the status is 9, and no database file appears beside the
    // log.
    ENGINE_setCRLCache(nullptr);
    const Credential cert = certWith("http://127.0.0.1:1/crl", "");
    halvard::X509CrlPtr crl = crlOf(testkit::makeCrlDer(*root_));
    EXPECT_EQ(halvard::legacy::saveCachedCrl(cert.cert(), der(crl.get())), -1);
    EXPECT_EQ(halvard::legacy::crlStatus(cert.cert(), root_->cert(), CrlSource::cache), 9);
    EXPECT_EQ(folderEntries(dir_.path()), std::vector<std::string>{"engine.log"});
}

TEST_F(LegacyCrlTest, ADownloadIsStoredBeforeItIsChecked) {
    // This certificate only supplies a serial; listedCert at 841 reuses it so the CRL's entry
    // matches a certificate that names the server.
    const Credential cert = certWith("", "");  // only for its serial number
    const std::string crlDer = testkit::makeCrlDer(*root_, CrlSpec{{testkit::revokedEntry(cert)}});
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"DER", crlDer},
        {"PEM with text before it", "a preamble\n" + testkit::pemFromCrlDer(crlDer)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ENGINE_setCRLCache(dir_.file(std::string("download-") + c.name + ".db").c_str());
        testkit::CrlServer server(c.body);
        testkit::CertSpec spec = leafSpec();
        spec.serial = testkit::der::fromHex(testkit::serialHex(cert));
        spec.crlUrls = {server.url()};
        const Credential listedCert = root_->issue(spec);
        EXPECT_EQ(halvard::legacy::crlStatus(listedCert.cert(), root_->cert(), CrlSource::download), 1);
        EXPECT_EQ(server.hits(), 1);
        // The row: issuer key, issuer name, the CRL as PEM.
        const std::string row =
            testkit::rootdb::issuerKey(listedCert.cert()) + "|" + kRootName + "|" + testkit::pemFromCrlDer(crlDer);
        EXPECT_EQ(keyRows(halvard::legacy::crlCachePath()), std::vector<std::string>{row});
        // Later checks from the cache, without a request.
        EXPECT_EQ(halvard::legacy::crlStatus(listedCert.cert(), root_->cert(), CrlSource::cache), 1);
        // The second check is answered from the cache: still one hit.
        EXPECT_EQ(server.hits(), 1);
    }
    EXPECT_NE(log().find("Message type INFO: download_crl():CRL formato PEM\n"), std::string::npos);
    EXPECT_NE(log().find("Message type INFO: URL_download():URL_download::Inizio Download : "), std::string::npos);
}

TEST_F(LegacyCrlTest, ABodyThatIsNoCrlIsNotStored) {
    testkit::CrlServer server("this is no CRL");
    const Credential cert = certWith(server.url(), "");
    // A body that is not a CRL gives 9 and leaves the cache empty, at 861.
    EXPECT_EQ(halvard::legacy::crlStatus(cert.cert(), root_->cert(), CrlSource::download), 9);
    EXPECT_NE(log().find("Message type ERROR: download_crl():d2i_X509_CRL() failed\n"), std::string::npos);
    EXPECT_EQ(keyRows(dir_.file("legacy-crl.db")), std::vector<std::string>{});
}

TEST_F(LegacyCrlTest, TheTwoCachesLiveSideBySide) {
    SKIP_WITHOUT_TEST_ANCHOR();
    testkit::TrustedInstallation install({root_});
    const std::string urlCache = install.file("home/.Ostrova/crl.db");
    const std::string keyCache = install.file("home/.Ostrova/legacy-crl.db");
    ENGINE_setCRLCache(keyCache.c_str());
    const Credential cert = certWith("http://127.0.0.1:1/crl", "");
    halvard::X509CrlPtr current = crlOf(testkit::makeCrlDer(*root_, CrlSpec{{testkit::revokedEntry(cert)}}));
    halvard::X509CrlPtr older = crlOf(testkit::makeCrlDer(*root_));

    // The url-keyed cache gets the CRL listing the certificate and the key-keyed cache gets the
    // empty one, so each read at 876–877 shows which file answered.
    ASSERT_EQ(halvard::saveCachedCrl(cert.cert(), der(current.get())), 0);
    ASSERT_EQ(halvard::legacy::saveCachedCrl(cert.cert(), der(older.get())), 0);
    EXPECT_EQ(der(halvard::cachedCrlOf(cert.cert()).get()), der(current.get()));
    EXPECT_EQ(der(halvard::legacy::cachedCrlOf(cert.cert()).get()), der(older.get()));
    EXPECT_EQ(testkit::rootdb::tableStatements(urlCache), kUrlTable);
    EXPECT_EQ(testkit::rootdb::tableStatements(keyCache), kKeyTable);

    // Each pointed at the other's file: nothing found, nothing stored, the
    // file as it was.
    const std::string urlBytes = testkit::readFile(urlCache);
    // The legacy functions are pointed at the url-keyed file: nothing is found, nothing is saved,
    // and the bytes stay the same.
    ENGINE_setCRLCache(urlCache.c_str());
    EXPECT_EQ(halvard::legacy::cachedCrlOf(cert.cert()), nullptr);
    EXPECT_EQ(halvard::legacy::crlStatus(cert.cert(), root_->cert(), CrlSource::cache), 9);
    EXPECT_EQ(halvard::legacy::saveCachedCrl(cert.cert(), der(older.get())), -1);
    EXPECT_EQ(testkit::readFile(urlCache), urlBytes);

    const std::string keyBytes = testkit::readFile(keyCache);
    // The key-keyed file now sits at the path the url-keyed functions use, and they likewise find
    // nothing and leave its bytes untouched.
    std::rename(keyCache.c_str(), urlCache.c_str());
    EXPECT_EQ(halvard::cachedCrlOf(cert.cert()), nullptr);
    EXPECT_EQ(halvard::saveCachedCrl(cert.cert(), der(current.get())), -1);
    EXPECT_EQ(testkit::readFile(urlCache), keyBytes);
}

}  // namespace
}  // namespace legacytest
