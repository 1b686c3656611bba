// The two answers together: the CRL cache (download and store, reuse,
// replacement of a failing CRL), the offline results, and which failures may
// ask to go offline.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "core/engine_state.h"
#include "db/crl_cache.h"
#include "openssl_ocsp.h"
#include "revocation_fixture.h"

namespace revtest {
namespace {

using testkit::Credential;
using testkit::CrlSpec;

std::string expiredCrl(const Credential& issuer, int64_t issuedDaysAgo = 10) {
    CrlSpec spec;
    spec.lastUpdate = time(nullptr) - issuedDaysAgo * kDay;
    spec.nextUpdate = time(nullptr) - kDay;
    return testkit::makeCrlDer(issuer, spec);
}

// The signature algorithm's NULL parameters (05 00) written as 20 00, in
// the signed part and outside it, and signed again by issuer: the CRL checks
// out, but a parsed-and-re-encoded copy of it is no longer readable.
std::string withOddParameters(const std::string& crl, const Credential& issuer) {
    const std::string algorithm("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B\x05\x00", 13);
    std::string odd = crl;
    const size_t inner = odd.find(algorithm);
    const size_t outer = odd.find(algorithm, inner + 1);
    EXPECT_NE(outer, std::string::npos) << "an RSA CRL signed with SHA-256";
    if (outer == std::string::npos) return crl;
    odd[inner + 11] = 0x20;
    odd[outer + 11] = 0x20;
    // The signed part: the second element's whole encoding, from after the
    // outer header to the outer algorithm.
    const size_t tbs = (static_cast<unsigned char>(odd[1]) & 0x80) ? 2 + (odd[1] & 0x7f) : 2;
    const size_t tbsEnd = outer - 2;  // the algorithm's SEQUENCE header (30 0D)
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t size = 0;
    std::string signature;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, issuer.key()) == 1 &&
        EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(odd.data() + tbs), tbsEnd - tbs) ==
            1) {
        signature.resize(size);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(odd.data() + tbs), tbsEnd - tbs);
    }
    EVP_MD_CTX_free(ctx);
    EXPECT_EQ(signature.size(), 256u);
    odd.replace(odd.size() - signature.size(), signature.size(), signature);
    return odd;
}

// bytes in PEM framing as they are (the kit's pemFromCrlDer parses first).
std::string pemOfBytes(const std::string& bytes) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio(bio, "X509 CRL", "", reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<long>(bytes.size()));
    char* text = nullptr;
    const long size = BIO_get_mem_data(bio, &text);
    std::string pem(text, static_cast<size_t>(size));
    BIO_free(bio);
    return pem;
}

// The first column of the first row sql (one bound url) finds in the CRL
// cache, as bytes; none without a row.
std::optional<std::string> cacheValue(const char* sql, const std::string& url) {
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(halvard::engine::crlCachePath(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, url.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
                value = bytes == nullptr ? std::string()
                                         : std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

// The row's PEM decoded: the bytes the cache holds for url.
std::string storedCrlDer(const std::string& url) {
    const std::optional<std::string> pem = cacheValue("select pemcrl from crl where url = ?", url);
    if (!pem) return "";
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    unsigned char* body = nullptr;
    long length = 0;
    std::string der;
    if (PEM_bytes_read_bio(&body, &length, nullptr, "X509 CRL", bio, nullptr, nullptr) == 1)
        der.assign(reinterpret_cast<char*>(body), static_cast<size_t>(length));
    OPENSSL_free(body);
    BIO_free(bio);
    return der;
}

int rowsFor(const std::string& url) {
    const std::optional<std::string> count = cacheValue("select count(*) from crl where url = ?", url);
    return count ? std::stoi(*count) : -1;
}

TEST_F(RevocationTest, TheCacheKeepsTheCrlAsReceived) {
    const std::string revokedSerial = testkit::newSerial();
    const Credential probe = certWith("", "", revokedSerial);
    const std::string genuine = testkit::makeCrlDer(*root_, CrlSpec{{testkit::revokedEntry(probe)}});
    const std::string odd = withOddParameters(genuine, *root_);
    struct Case {
        const char* name;
        std::string served;
        std::string stored;  // the DER the row holds
    };
    const Case cases[] = {
        {"a genuine CRL", genuine, genuine},
        {"algorithm parameters 20 00", odd, odd},
        {"algorithm parameters 20 00, as PEM after text", "preamble\n" + pemOfBytes(odd), odd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SET_NetworkState(1);
        HttpPeer peer;
        peer.serveBytes("/crl", c.served);
        const Credential cert = certWith(peer.url("/crl"), "", revokedSerial);
        EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_REVOKED);
        EXPECT_EQ(peer.hits("/crl"), 1);
        // Stored as received: the DER, whatever form it came in.
        EXPECT_EQ(storedCrlDer(peer.url("/crl")), c.stored);
        // Read back as it was judged: revoked stays revoked, online from the
        // cache and offline.
        EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_REVOKED);
        EXPECT_EQ(peer.hits("/crl"), 1);
        SET_NetworkState(0);
        EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_REVOKED);
    }
    SET_NetworkState(1);
}

TEST_F(RevocationTest, AnUnreadableCachedRowCountsAsNone) {
    HttpPeer peer;
    const std::string current = testkit::makeCrlDer(*root_);
    peer.serveBytes("/crl", current);
    const Credential cert = certWith(peer.url("/crl"), "");
    ASSERT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
    struct Case {
        const char* name;
        std::string row;
    };
    const Case cases[] = {
        {"no PEM at all", "not a CRL"},
        {"PEM of no CRL", pemOfBytes("\x30\x03\x02\x01\x01")},
        {"a certificate's PEM label", "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n"},
        {"a CRL with bytes after it", pemOfBytes(current + "x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(halvard::engine::crlCachePath(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "update crl set pemcrl = ? where url = ?", -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_bind_text(stmt, 1, c.row.data(), static_cast<int>(c.row.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, peer.url("/crl").c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        ASSERT_EQ(rowsFor(peer.url("/crl")), 1);
        // Offline: no cached CRL (the row is dropped), never a CRL's answer.
        SET_NetworkState(0);
        EXPECT_EQ(check(cert).CrlStatus, TOLM_CRL_OFFLINE);
        EXPECT_EQ(rowsFor(peer.url("/crl")), 0);
        // Online: downloaded and stored anew.
        SET_NetworkState(1);
        const int hits = peer.hits("/crl");
        EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
        EXPECT_EQ(peer.hits("/crl"), hits + 1);
        EXPECT_EQ(storedCrlDer(peer.url("/crl")), current);
    }
}

TEST_F(RevocationTest, TheCacheIsFilledReusedAndReplaced) {
    HttpPeer peer;
    const std::string current = testkit::makeCrlDer(*root_);
    peer.serveBytes("/crl", current);
    const Credential cert = certWith(peer.url("/crl"), "");

    // First check: nothing cached, downloaded and stored.
    EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
    EXPECT_EQ(peer.hits("/crl"), 1);
    EXPECT_EQ(cachedCrl(cert), current);

    // Second check: from the cache, no download.
    EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
    EXPECT_EQ(peer.hits("/crl"), 1);

    // A cached CRL that no longer checks out is replaced by a new download.
    const std::string stale = expiredCrl(*root_);
    ASSERT_EQ(halvard::saveCachedCrl(cert.cert(), stale), 0);
    EXPECT_EQ(cachedCrl(cert), stale);
    EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
    EXPECT_EQ(peer.hits("/crl"), 2);
    EXPECT_EQ(cachedCrl(cert), current);

    // A download that is no better replaces the row all the same; the
    // answer stays unusable and nothing asks to go offline.
    peer.serveBytes("/crl", stale);
    ASSERT_EQ(halvard::saveCachedCrl(cert.cert(), expiredCrl(*root_, 20)), 0);
    EXPECT_EQ(check(cert).CrlStatus, TOLM_CRL_UNUSABLE);
    EXPECT_EQ(peer.hits("/crl"), 3);
    EXPECT_EQ(cachedCrl(cert), stale);
    EXPECT_EQ(Callback::calls, 0);
}

TEST_F(RevocationTest, OfflineNoRequestIsMade) {
    HttpPeer peer;
    peer.serveBytes("/crl", testkit::makeCrlDer(*root_));
    peer.serveBytes("/crl-cached", testkit::makeCrlDer(*root_));
    const Credential uncached = certWith(peer.url("/crl"), peer.url("/ocsp"));
    const Credential cached = certWith(peer.url("/crl-cached"), peer.url("/ocsp"));
    const Credential noOcsp = certWith(peer.url("/crl-cached"), "");
    EXPECT_EQ(check(cached).CrlStatus, TOLM_REV_GOOD);
    const int ocspHits = peer.hits("/ocsp");

    SET_NetworkState(0);
    struct Case {
        const char* name;
        const Credential* cert;
        int crl;
    };
    const Case cases[] = {
        {"a download needed", &uncached, TOLM_CRL_OFFLINE},
        {"a usable cached CRL", &cached, TOLM_REV_GOOD},
        {"no OCSP address", &noOcsp, TOLM_REV_GOOD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TOLM_CERT record = check(*c.cert);
        EXPECT_EQ(record.CrlStatus, c.crl);
        EXPECT_EQ(record.OcspStatus, TOLM_OCSP_OFFLINE);
    }
    EXPECT_EQ(peer.hits("/crl"), 0);
    EXPECT_EQ(peer.hits("/ocsp"), ocspHits);
    EXPECT_EQ(Callback::calls, 0);
}

TEST_F(RevocationTest, OnlyAFailedCrlDownloadAsksToGoOffline) {
    const std::string goodSerial = testkit::newSerial();
    const std::string otherSerial = testkit::newSerial();
    testkit::OpensslOcsp responder(
        {root_,
         root_,
         {{testkit::hexOfSerial(goodSerial), false, 0, ""}, {testkit::hexOfSerial(otherSerial), false, 0, ""}},
         false});
    HttpPeer peer;
    // OCSP fails (404) and the CRL download fails (404): only the second asks.
    const Credential bothFail = certWith(peer.url("/missing-crl"), peer.url("/missing-ocsp"));
    Callback::answer = 0;
    TOLM_CERT record = check(bothFail);
    EXPECT_EQ(record.OcspStatus, TOLM_OCSP_FAILED);
    EXPECT_EQ(record.CrlStatus, TOLM_CRL_UNUSABLE);
    EXPECT_EQ(Callback::calls, 1);
    // An answer of 0 keeps the library online.
    EXPECT_EQ(GET_NetworkState(), 1);

    // An answer of 1: this certificate still has its OCSP answer; the next
    // one of the same verification takes the offline road.
    Callback::answer = 1;
    const Credential first = certWith(peer.url("/missing-crl"), responder.url(), goodSerial);
    record = check(first);
    EXPECT_EQ(record.OcspStatus, TOLM_REV_GOOD);
    EXPECT_EQ(record.CrlStatus, TOLM_CRL_UNUSABLE);
    EXPECT_EQ(Callback::calls, 2);
    EXPECT_EQ(GET_NetworkState(), 0);

    const Credential next = certWith(peer.url("/missing-crl"), responder.url(), otherSerial);
    record = check(next);
    EXPECT_EQ(record.OcspStatus, TOLM_OCSP_OFFLINE);
    EXPECT_EQ(record.CrlStatus, TOLM_CRL_OFFLINE);
    EXPECT_EQ(Callback::calls, 2);
    EXPECT_EQ(peer.hits("/missing-crl"), 2);
}

}  // namespace
}  // namespace revtest
