// The three older checks asked through the envelope getters, on envelope-kit
// signers, with `openssl ocsp` and the CRL server as peers; a forged signer
// certificate contacts none of them.
#include <ctime>
#include <mutex>

#include "crl_server.h"
#include "envelope_kit.h"
#include "halvard.h"
#include "http_server.h"
#include "legacy_fixture.h"
#include "openssl_ocsp.h"
#include "revocation.h"

namespace legacytest {
namespace {

using testkit::CertSpec;
using testkit::Credential;
namespace kit = testkit::envelope;

// SetUp skips the suite when no test anchor is available, and otherwise trusts only the test root.
class LegacyGetterChecksTest : public LegacyTest {
protected:
    void SetUp() override {
        LegacyTest::SetUp();
        SKIP_WITHOUT_TEST_ANCHOR();
        trustRoots({root_});
    }

    // An attached envelope signed by signer, written to a file; its path.
    std::string signedBy(const Credential& signer) {
        kit::EnvelopeSpec spec;
        spec.content = "contenuto";
        spec.signers = {&signer};
        // The counter gives every envelope a distinct file name, so several envelopes built in one
        // test never overwrite each other.
        const std::string path = dir_.file("envelope" + std::to_string(++files_) + ".p7m");
        testkit::writeFile(path, kit::der(kit::makeEnvelope(spec).get()));
        return path;
    }

    int files_ = 0;
};

TEST_F(LegacyGetterChecksTest, CertificateCheckCodes) {
    const time_t now = time(nullptr);
    const Credential unlisted = testkit::makeRoot("Ostrova Legacy Unlisted CA");
    // Returns a copy of leafSpec with one change applied by the given callable.
    auto spec = [](auto change) {
        CertSpec s = leafSpec();
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        const Credential* issuer;
        CertSpec spec;
        int expected;
    };
    // Expected codes: 0 valid, 2 validity ended a day ago, 5 issuer not among the trusted roots,
    // 14 key usage limited to digital signature.
    const Case cases[] = {
        {"valid", root_, leafSpec(), 0},
        {"expired", root_, spec([&](CertSpec& s) {
             s.notBefore = now - 60 * kDay;
             s.notAfter = now - kDay;
         }),
         2},
        {"no trusted root", &unlisted, leafSpec(), 5},
        {"not for signing", root_, spec([](CertSpec& s) { s.keyUsage = testkit::kDigitalSignature; }), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = signedBy(c.issuer->issue(c.spec));
        EXPECT_EQ(PKCS7_X509_verify(path.c_str(), 0), c.expected);
    }
}

TEST_F(LegacyGetterChecksTest, OcspStatusesFromOpensslOcsp) {
    struct Case {
        const char* name;
        bool revoked;
        const char* reason;
        int expected;
        // A default member initializer, so every row gets a fresh serial of its own.
        std::string serial = testkit::newSerial();
    };
    const Case cases[] = {
        {"good", false, "", 0},
        {"revoked", true, "keyCompromise", 1},
        {"on hold", true, "certificateHold", 6},
    };
    // root_ is both the issuing CA and the responder's signer. The index lists all three serials,
    // with their revocation reasons.
    testkit::OpensslOcspOptions options{root_, root_, {}, false};
    for (const auto& c : cases) options.index.push_back({testkit::hexOfSerial(c.serial), c.revoked, 0, c.reason});
    testkit::OpensslOcsp responder(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The signer's certificate carries the responder's URL and the row's serial. The expected
        // codes are 0 good, 1 revoked and 6 certificateHold.
        const std::string path = signedBy(certWith("", responder.url(), c.serial));
        EXPECT_EQ(PKCS7_X509_ocsp(path.c_str(), 0), c.expected);
    }
    EXPECT_NE(log().find("Message type DEBUG: PKCS7_X509_ocsp():Caricato Certificato...\n"), std::string::npos);
}

TEST_F(LegacyGetterChecksTest, CrlFromTheCacheOrDownloaded) {
    // This certificate exists only to lend its serial to the real signer below, so the CRL lists
    // that signer as revoked.
    const Credential listed = certWith("", "");  // only for its serial number
    testkit::CrlServer server(testkit::makeCrlDer(*root_, testkit::CrlSpec{{testkit::revokedEntry(listed)}}));
    CertSpec spec = leafSpec();
    spec.serial = testkit::der::fromHex(testkit::serialHex(listed));
    spec.crlUrls = {server.url()};
    const std::string path = signedBy(root_->issue(spec));

    // The third argument as exercised here: 0 uses only the cache, 1 downloads, and 2 does
    // neither. The code 9 means nothing was found, and the server hit count shows when a download
    // happened.
    EXPECT_EQ(PKCS7_X509_crl(path.c_str(), 0, 0), 9) << "an empty cache";
    EXPECT_EQ(server.hits(), 0);
    EXPECT_EQ(PKCS7_X509_crl(path.c_str(), 0, 1), 1);
    EXPECT_EQ(server.hits(), 1);
    EXPECT_EQ(PKCS7_X509_crl(path.c_str(), 0, 0), 1) << "stored by the download";
    EXPECT_EQ(PKCS7_X509_crl(path.c_str(), 0, 2), 9) << "a flag that asks for neither";
    EXPECT_EQ(server.hits(), 1);
    // Index 1 does not exist in a one-signer envelope, and a missing file also gives -1. Neither
    // contacts the server.
    EXPECT_EQ(PKCS7_X509_crl(path.c_str(), 1, 1), -1);
    EXPECT_EQ(PKCS7_X509_crl(dir_.file("nowhere.p7m").c_str(), 0, 1), -1);
    EXPECT_EQ(server.hits(), 1);
}

TEST_F(LegacyGetterChecksTest, AForgedSignerCertificateContactsNoPeer) {
    // The root's name and key identifier, another key.
    const Credential forger(root_->certRef(), testkit::newRsaKey());
    testkit::CrlServer crls(testkit::makeCrlDer(*root_));
    testkit::HttpServer ocsp;
    std::mutex mutex;
    int ocspHits = 0;
    // The handler runs on the server's thread, so the counter is read and written only under the
    // mutex.
    ocsp.routes().Post("/ocsp", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        ++ocspHits;
        res.set_content(testkit::makeOcspResponseDer(req.body, *root_), "application/ocsp-response");
    });
    ocsp.start();
    // A genuine signer naming the same peers reaches both.
    const std::string genuine = signedBy(root_->issue([&] {
        CertSpec s = leafSpec();
        s.crlUrls = {crls.url()};
        s.ocspUrls = {ocsp.url("/ocsp")};
        return s;
    }()));
    const std::string forgedPath = [&] {
        CertSpec s = leafSpec();
        s.crlUrls = {crls.url()};
        s.ocspUrls = {ocsp.url("/ocsp")};
        return signedBy(forger.issue(s));
    }();

    // The OCSP check and both CRL modes answer 5 before any network contact, and the certificate
    // check answers 1. Both hit counts stay 0.
    EXPECT_EQ(PKCS7_X509_ocsp(forgedPath.c_str(), 0), 5);
    EXPECT_EQ(PKCS7_X509_crl(forgedPath.c_str(), 0, 1), 5);
    EXPECT_EQ(PKCS7_X509_crl(forgedPath.c_str(), 0, 0), 5);
    EXPECT_EQ(PKCS7_X509_verify(forgedPath.c_str(), 0), 1);
    EXPECT_EQ(crls.hits(), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(ocspHits, 0);
    }
    // The CRL check writes the OCSP check's texts.
    const std::string records = log();
    const std::string refused = "Message type DEBUG: PKCS7_X509_ocsp():Root non valida\n";
    size_t refusals = 0;
    // The search restarts one character past each match, so every occurrence is counted: one from
    // the OCSP call and one from each CRL call.
    for (size_t at = records.find(refused); at != std::string::npos; at = records.find(refused, at + 1)) ++refusals;
    EXPECT_EQ(refusals, 3u);
    EXPECT_EQ(records.find("PKCS7_X509_crl()"), std::string::npos);

    // The genuine signer, naming the same peers, gets 0 from each check with exactly one hit on
    // each server. This shows the peers were reachable all along.
    EXPECT_EQ(PKCS7_X509_crl(genuine.c_str(), 0, 1), 0);
    EXPECT_EQ(crls.hits(), 1);
    EXPECT_EQ(PKCS7_X509_ocsp(genuine.c_str(), 0), 0);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(ocspHits, 1);
}

}  // namespace
}  // namespace legacytest
