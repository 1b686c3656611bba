// The older checks on token certificates read by index: the older root
// database, `openssl ocsp` and CRL distribution points.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

#include "crl_server.h"
#include "legacy_fixture.h"
#include "openssl_ocsp.h"
#include "pki_kit.h"
#include "revocation.h"
#include "rootdb_kit.h"

namespace legacytest {
namespace {

// Seconds in a day, used to place validity windows relative to now.
constexpr time_t kDay = 86400;

class LegacyCertChecksTest : public LegacyTest {
protected:
    void SetUp() override {
        // The test is skipped unless the rootdb kit reports a test anchor, since SetUp writes a
        // signed root database.
        if (!testkit::rootdb::testAnchorAvailable()) GTEST_SKIP() << "built with OSTROVA_ROOTDB_ANCHOR";
        mkdir(dir.file("ctx").c_str(), 0700);
        mkdir(dir.file("copies").c_str(), 0700);
        testkit::rootdb::Database db;
        // The database lists only root(), so certificates under any other root fall into the
        // unlisted case.
        db.rows.push_back(testkit::rootdb::rowFor(root().cert()));
        testkit::rootdb::writeSignedRootDb(dir.file("ctx/root.db.p7m"), db);
        // The context, the copy path and the CRL cache all lie in the temp dir. TearDown sets all
        // three back to null.
        ENGINE_setContext(dir.file("ctx/root.db.p7m").c_str());
        ENGINE_setDefaultDBPath(dir.file("copies/root.db").c_str());
        ENGINE_setCRLCache(dir.file("crl.db").c_str());
    }
    void TearDown() override {
        ENGINE_setContext(nullptr);
        ENGINE_setDefaultDBPath(nullptr);
        ENGINE_setCRLCache(nullptr);
    }

    static testkit::Credential& root() {
        // This is a function-local static, so one root credential is made per process and shared
        // by every test in the file.
        static testkit::Credential made = testkit::makeRoot("Radice Controlli");
        return made;
    }
    static testkit::CertSpec spec(const std::string& serial = "") {
        testkit::CertSpec s;
        s.subject = {{"CN", "Firmatario"}};
        s.keyUsage = testkit::kNonRepudiation;
        s.serial = serial;
        return s;
    }

    // Stores the certificates on token A in this order and starts the layer.
    void store(const std::vector<testkit::Credential>& certs) {
        // Ids are "C0", "C1", … in the order given, so case i is found through indexOf("C" + i).
        for (size_t i = 0; i < certs.size(); ++i)
            hsm.importCertificate(token, "C" + std::to_string(i), "c", certs[i].certDer());
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(P11_CertNum(slotA), static_cast<int>(certs.size()));
    }
    // The index of the object whose identifier is id.
    int indexOf(const std::string& id) const {
        // Reader index order need not match import order. This scans P11_CertID over the whole
        // count to find the index holding the id.
        for (int i = 0; i < P11_CertNum(slotA); ++i) {
            char* found = P11_CertID(slotA, i);
            const bool match = id == found;
            // An empty answer is not freed, because the readers return one shared constant for it.
            if (*found != '\0') BASE_free(found);
            if (match) return i;
        }
        // Returns -1 when no object carries the id.
        return -1;
    }
};

TEST_F(LegacyCertChecksTest, CertificateCheckCodes) {
    const time_t now = time(nullptr);
    // forger names root's certificate as its issuer but signs with a fresh key, so what it issues
    // carries root as issuer yet fails the signature check.
    const testkit::Credential forger(root().certRef(), testkit::newRsaKey());
    const testkit::Credential unlisted = testkit::makeRoot("Non elencata");
    testkit::CertSpec future = spec();
    future.notBefore = now + 30 * kDay;
    future.notAfter = now + 60 * kDay;
    testkit::CertSpec expired = spec();
    expired.notBefore = now - 60 * kDay;
    expired.notAfter = now - kDay;
    // The forged certificate names a peer that must never be asked.
    testkit::CrlServer peer(testkit::makeCrlDer(root()));
    testkit::CertSpec forged = spec();
    forged.crlUrls = {peer.url()};
    forged.ocspUrls = {peer.url()};
    testkit::CertSpec digital = spec();
    digital.keyUsage = testkit::kDigitalSignature;
    struct Case {
        testkit::Credential cert;
        int expected;
    };
    // Expected codes: a valid certificate gives 0 and so does one not yet valid. A bad signature
    // gives 1, an expired one 2, an unlisted root 5, and a digitalSignature-only key usage 14.
    const std::vector<Case> cases = {{root().issue(spec()), 0},   {root().issue(future), 0},
                                     {forger.issue(forged), 1},   {root().issue(expired), 2},
                                     {unlisted.issue(spec()), 5}, {root().issue(digital), 14}};
    std::vector<testkit::Credential> certs;
    for (const Case& c : cases) certs.push_back(c.cert);
    store(certs);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(P11_X509_verify(slotA, indexOf("C" + std::to_string(i))), cases[i].expected) << i;
    // An index equal to the count is past the end and gives -1.
    EXPECT_EQ(P11_X509_verify(slotA, static_cast<int>(cases.size())), -1);
    // A forged certificate names no host that is asked: no root signed it.
    EXPECT_EQ(P11_X509_ocsp(slotA, indexOf("C2")), 5);
    EXPECT_EQ(P11_X509_crl(slotA, indexOf("C2")), 5);
    EXPECT_EQ(P11_X509_ocsp(slotA, indexOf("C4")), 5);
    // Zero hits shows that neither the OCSP check nor the CRL check contacted the forged URL.
    EXPECT_EQ(peer.hits(), 0);
    // The checks leave no open session and no logged-in slot.
    expectSessions(0, 0);
}

TEST_F(LegacyCertChecksTest, OcspAndCrlStatuses) {
    const std::string good("\x11\x01", 2), revoked("\x11\x02", 2), held("\x11\x03", 2);
    testkit::OpensslOcspOptions options{&root(), &root(), {}, false};
    // The responder marks the second serial revoked for keyCompromise and the third on
    // certificateHold, both ten days ago. The first is good.
    options.index = {{testkit::hexOfSerial(good), false, 0, ""},
                     {testkit::hexOfSerial(revoked), true, time(nullptr) - 10 * kDay, "keyCompromise"},
                     {testkit::hexOfSerial(held), true, time(nullptr) - 10 * kDay, "certificateHold"}};
    testkit::OpensslOcsp responder(options);
    auto withOcsp = [&](const std::string& serial) {
        testkit::CertSpec s = spec(serial);
        s.ocspUrls = {responder.url()};
        return root().issue(s);
    };
    store({withOcsp(good), withOcsp(revoked), withOcsp(held)});
    // Good gives 0, revoked gives 1 and on hold gives 6.
    EXPECT_EQ(P11_X509_ocsp(slotA, indexOf("C0")), 0);
    EXPECT_EQ(P11_X509_ocsp(slotA, indexOf("C1")), 1);
    EXPECT_EQ(P11_X509_ocsp(slotA, indexOf("C2")), 6);
    // No distribution point: no CRL.
    EXPECT_EQ(P11_X509_crl(slotA, indexOf("C0")), 9);
}

// The CRL comes from the distribution point, with no cache filled before.
TEST_F(LegacyCertChecksTest, CrlIsDownloaded) {
    testkit::CertSpec listed = spec(std::string("\x22\x01", 2));
    testkit::CertSpec clean = spec(std::string("\x22\x02", 2));
    testkit::CrlSpec crl;
    // The CRL lists only the first serial. Both certificates point at the same server, so only the
    // listed one gets 1.
    crl.revoked = {{testkit::hexOfSerial(std::string("\x22\x01", 2)), 0, -1}};
    testkit::CrlServer server(testkit::makeCrlDer(root(), crl));
    listed.crlUrls = {server.url()};
    clean.crlUrls = {server.url()};
    store({root().issue(listed), root().issue(clean)});
    EXPECT_EQ(P11_X509_crl(slotA, indexOf("C0")), 1);
    EXPECT_EQ(P11_X509_crl(slotA, indexOf("C1")), 0);
}

}  // namespace
}  // namespace legacytest
