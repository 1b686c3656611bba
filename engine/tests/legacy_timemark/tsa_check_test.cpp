// TSA_Check's codes for responder tokens (and `openssl cms` ones the
// responder will not make), with `openssl ocsp` and the CRL server as the
// authority's revocation peers.
#include <ctime>
#include <mutex>

#include "crl_server.h"
#include "free_port.h"
#include "halvard.h"
#include "legacy_tsa_fixture.h"
#include "openssl_ocsp.h"
#include "revocation.h"
#include "run_program.h"
#include "tsa_cert.h"

namespace legacytest {
namespace {

using testkit::CertSpec;
using testkit::Credential;
// Seconds in a day, used to place validity windows and signing times relative to the current
// clock.
constexpr time_t kDay = 86400;

// Each test gets a trusted root and a fixed document, "documento marcato", to mark and check.
// Responses go to fresh files, and TSA_Check's return code is compared with the code each case
// expects.
class TsaCheckTest : public LegacyTest {
protected:
    void SetUp() override {
        LegacyTest::SetUp();
        // The skip comes before the trust store and the document are set up, so a skipped test
        // touches neither.
        SKIP_WITHOUT_TEST_ANCHOR();
        trustRoots({root_});
        // The text written here must match the text given to responseFor in the tests; otherwise
        // every imprint comparison fails with 12.
        testkit::writeFile(doc(), "documento marcato");
    }

    std::string doc() const { return dir_.file("doc.txt"); }

    // An empty URL leaves that list in the spec as tsaSpec made it, so a test can give the
    // authority only OCSP, only a CRL point, or neither. The serial is always assigned, which lets
    // an OCSP index entry be made for the exact certificate.
    static CertSpec authoritySpec(const std::string& crlUrl, const std::string& ocspUrl,
                                  const std::string& serial = "") {
        CertSpec spec = testkit::tsaSpec("Legacy Check TSA");
        if (!crlUrl.empty()) spec.crlUrls = {crlUrl};
        if (!ocspUrl.empty()) spec.ocspUrls = {ocspUrl};
        spec.serial = serial;
        return spec;
    }

    // The response written to a file of its own; its path.
    std::string write(const std::string& response) {
        // The pre-increment numbers the files mark1.tsr, mark2.tsr and so on, so each checked
        // response keeps its own file within one test.
        const std::string path = dir_.file("mark" + std::to_string(++files_) + ".tsr");
        testkit::writeFile(path, response);
        return path;
    }

    // Writes the response to a new file, then checks it against the fixture's document.
    int check(const std::string& response) { return TSA_Check(write(response).c_str(), doc().c_str()); }

    // Points at a loopback port taken from freeTcpPort, where no server of this test listens, so
    // an OCSP lookup there fails and the check must fall back to the CRL.
    static std::string closedUrl() { return "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/"; }

    int files_ = 0;
};

TEST_F(TsaCheckTest, OcspStatusOfTheAuthority) {
    struct Case {
        const char* name;
        bool revoked;
        const char* reason;
        int expected;
        // The default member initializer gives every case its own fresh serial, so the three index
        // entries never collide.
        std::string serial = testkit::newSerial();
    };
    // Expected codes: 0 for a good status, 1 for revoked with keyCompromise, 6 for the
    // certificateHold reason.
    const Case cases[] = {
        {"good", false, "", 0}, {"revoked", true, "keyCompromise", 1}, {"on hold", true, "certificateHold", 6}};
    // The index starts empty and is filled before the responder is built, because the
    // OcspResponder reads its entries from these options.
    testkit::OpensslOcspOptions options{root_, root_, {}, false};
    // Each case's serial, in hex, goes into the index with its revoked flag and reason, so one
    // responder answers all three cases.
    for (const auto& c : cases) options.index.push_back({testkit::hexOfSerial(c.serial), c.revoked, 0, c.reason});
    testkit::OpensslOcsp ocsp(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only an OCSP URL is given, with no CRL point, so the status under test comes from the
        // responder alone.
        const Credential tsa = root_->issue(authoritySpec("", ocsp.url(), c.serial));
        EXPECT_EQ(check(responseFor(tsa, "documento marcato")), c.expected);
    }
    // Both records go to the log during the checks above.
    EXPECT_NE(log().find("Message type DEBUG: TSA_Check():Caricato Certificato...\n"), std::string::npos) << log();
    EXPECT_NE(log().find("Algoritmo digest: 64\n"), std::string::npos);
}

TEST_F(TsaCheckTest, DownloadedCrlWhenOcspIsDown) {
    // Shares the root's certificate reference but signs with a new RSA key, so a CRL it makes
    // fails signature verification against the root.
    const Credential otherKey(root_->certRef(), testkit::newRsaKey());
    struct Case {
        const char* name;
        bool otherSigner;
        bool distributionPoint;
        int expected;
    };
    // Expected codes: 1 for a CRL listing the serial, 7 for a CRL signed by the wrong key, and 9
    // when there is no distribution point to download from.
    const Case cases[] = {{"listed", false, true, 1},
                          {"signed by another key", true, true, 7},
                          {"no distribution point", false, false, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own cache file, so a CRL stored by an earlier case cannot answer a
        // later one.
        ENGINE_setCRLCache(dir_.file(std::string(c.name) + ".db").c_str());
        const std::string serial = testkit::newSerial();
        testkit::CrlSpec crl;
        // The CRL lists the same serial the authority certificate is issued with below.
        crl.revoked = {testkit::RevokedEntry{testkit::hexOfSerial(serial), 0, -1}};
        testkit::CrlServer server(testkit::makeCrlDer(c.otherSigner ? otherKey : *root_, crl));
        const Credential tsa =
            root_->issue(authoritySpec(c.distributionPoint ? server.url() : "", closedUrl(), serial));
        EXPECT_EQ(check(responseFor(tsa, "documento marcato")), c.expected);
        // A download happens only when the certificate names the server; without a distribution
        // point the check gives 9 without any request.
        EXPECT_EQ(server.hits(), c.distributionPoint ? 1 : 0);
    }
}

TEST_F(TsaCheckTest, TokenAndAuthorityFailures) {
    const std::string goodSerial = testkit::newSerial();
    // This serial is listed as good at the OCSP responder, so the expired case fails on its
    // validity dates, not on revocation.
    const std::string expiredSerial = testkit::newSerial();
    testkit::OpensslOcspOptions options{root_, root_, {}, false};
    options.index = {{testkit::hexOfSerial(goodSerial), false, 0, ""},
                     {testkit::hexOfSerial(expiredSerial), false, 0, ""}};
    testkit::OpensslOcsp ocsp(options);
    const Credential good = root_->issue(authoritySpec("", ocsp.url(), goodSerial));
    const time_t now = time(nullptr);

    // A byte of the signed TSTInfo changed: the genTime's last second digit.
    std::string tampered = responseFor(good, "documento marcato");
    {
        testkit::tsa::ResponderOptions fixed;
        // A fixed signing time makes the genTime text predictable, so it can be found in the DER
        // below.
        fixed.fixedSeconds = 1700000000;  // 20231114221320Z
        tampered = responseFor(good, "documento marcato", EVP_sha1(), fixed);
        const size_t at = tampered.find("20231114221320Z");
        ASSERT_NE(at, std::string::npos);
        // Offset 13 is the last seconds digit of the fifteen-character genTime; turning '0' into
        // '1' breaks the signature over TSTInfo without changing the DER's length.
        tampered[at + 13] = '1';
    }

    // Tokens the responder will not make: signed by a certificate without
    // the timeStamping usage.
    CertSpec noUsageSpec = authoritySpec("", ocsp.url());
    // With the extended key usage cleared, the certificate lacks timeStamping.
    noUsageSpec.extendedKeyUsage.clear();
    const Credential noUsage = root_->issue(noUsageSpec);
    std::string noUsageResponse;
    {
        // A genuine response is parsed only to take out its TSTInfo, which is then signed again by
        // the certificate without the timeStamping usage.
        const halvard::TsRespPtr response = [&] {
            const std::string der = responseFor(good, "documento marcato");
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            return halvard::TsRespPtr(d2i_TS_RESP(nullptr, &p, static_cast<long>(der.size())));
        }();
        unsigned char* infoDer = nullptr;
        const int size = i2d_TS_TST_INFO(TS_RESP_get_tst_info(response.get()), &infoDer);
        testkit::writeFile(dir_.file("tstinfo.der"),
                           std::string(reinterpret_cast<char*>(infoDer), static_cast<size_t>(size)));
        OPENSSL_free(infoDer);
        noUsage.writeCertPem(dir_.file("signer.pem"));
        noUsage.writeKeyPem(dir_.file("signer-key.pem"));
        // openssl cms signs the TSTInfo bytes as they are, embedded, with the given eContentType,
        // producing a token the responder itself refuses to make.
        const testkit::ProgramResult signedToken = testkit::runProgram(
            {"openssl", "cms", "-sign", "-binary", "-nodetach", "-md", "sha256", "-econtent_type",
             "1.2.840.113549.1.9.16.1.4", "-in", dir_.file("tstinfo.der"), "-signer", dir_.file("signer.pem"), "-inkey",
             dir_.file("signer-key.pem"), "-outform", "DER", "-out", dir_.file("token.der")});
        ASSERT_EQ(signedToken.exitCode, 0) << signedToken.output;
        // grantedAround wraps the CMS token into a granted response, so TSA_Check reads it like
        // any other.
        noUsageResponse = grantedAround(testkit::readFile(dir_.file("token.der")));
    }

    testkit::tsa::ResponderOptions noCerts;
    // The signer's certificate is left out of the token; TSA_Check then returns -1 rather than a
    // verification code.
    noCerts.includeCert = false;
    // A root that was never passed to trustRoots, so its chain ends with code 11.
    const Credential unlisted = testkit::makeRoot("Legacy Unlisted TSA Root");
    // Same name and key identifier as the trusted root but another key, so the chain looks right
    // until the signature fails, with code 21.
    const Credential impostor(root_->certRef(), testkit::newRsaKey());
    CertSpec expiredSpec = authoritySpec("", ocsp.url(), expiredSerial);
    // Validity runs from 60 days ago to one day ago, and the signing time below, two days ago,
    // falls inside it; the check still gives 22.
    expiredSpec.notBefore = now - 60 * kDay;
    expiredSpec.notAfter = now - kDay;
    testkit::tsa::ResponderOptions insideValidity;
    insideValidity.fixedSeconds = static_cast<long>(now - 2 * kDay);

    struct Case {
        const char* name;
        std::string response;
        int expected;
    };
    const Case cases[] = {
        {"genuine", responseFor(good, "documento marcato"), 0},
        {"tampered TSTInfo", tampered, 10},
        {"no timeStamping usage", noUsageResponse, 10},
        {"no certificate in the token", responseFor(good, "documento marcato", EVP_sha1(), noCerts), -1},
        {"no root", responseFor(unlisted.issue(authoritySpec("", ocsp.url())), "documento marcato"), 11},
        {"root's name and key id, another key",
         responseFor(impostor.issue(authoritySpec("", ocsp.url())), "documento marcato"), 21},
        {"expired yesterday", responseFor(root_->issue(expiredSpec), "documento marcato", EVP_sha1(), insideValidity),
         22},
        {"SHA-256 imprint", responseFor(good, "documento marcato", EVP_sha256()), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.response), c.expected);
    }
}

// Both the CRL and OCSP URLs point at a counting handler, so any revocation lookup would show up
// in hits. A count of zero shows that an imprint mismatch returns 12 before any peer is asked.
TEST_F(TsaCheckTest, ImprintComparedWholeBeforeAnyPeer) {
    testkit::HttpServer peer;
    std::mutex mutex;
    int hits = 0;
    auto count = [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex);
        ++hits;
        // A 404 body would fail any lookup, but the test only needs the count.
        res.status = 404;
    };
    peer.routes().Get("/peer", count);
    // The handler is registered for GET and POST, covering both a CRL download and an OCSP post.
    peer.routes().Post("/peer", count);
    peer.start();
    const Credential tsa = root_->issue(authoritySpec(peer.url("/peer"), peer.url("/peer")));

    std::string lastByte = digestOf("documento marcato", EVP_sha256());
    // Flips the low bit of the last byte only, so 31 of the 32 SHA-256 bytes still match; the 12
    // proves the whole imprint is compared.
    lastByte.back() = static_cast<char>(lastByte.back() ^ 1);
    EXPECT_EQ(check(responseForDigest(tsa, lastByte, EVP_sha256())), 12) << "all 32 bytes compared";
    EXPECT_EQ(check(responseFor(tsa, "another document")), 12);
    // A document file that does not exist also gives 12, not -1.
    EXPECT_EQ(TSA_Check(write(responseFor(tsa, "documento marcato")).c_str(), dir_.file("missing.txt").c_str()), 12);
    // The handler runs on the server's thread, so hits is read under the same mutex.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(hits, 0);
}

TEST_F(TsaCheckTest, DerOnly) {
    const Credential tsa = root_->issue(authoritySpec("", ""));
    const std::string der = responseFor(tsa, "documento marcato");
    // Room for the base64 text and EVP_EncodeBlock's terminating NUL; the resize then drops the
    // NUL using the returned length.
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                                   reinterpret_cast<const unsigned char*>(der.data()),
                                                   static_cast<int>(der.size()))));
    const std::string path = write(b64);
    // The base64 form of a valid response is not read as a token, so only DER is accepted.
    EXPECT_EQ(TSA_Check(path.c_str(), doc().c_str()), -1);
    EXPECT_EQ(TSA_getdate(path.c_str()), nullptr);
    EXPECT_EQ(TSA_Check(dir_.file("missing.tsr").c_str(), doc().c_str()), -1);
    // A folder path is refused with -1, like a missing file.
    EXPECT_EQ(TSA_Check(dir_.path().c_str(), doc().c_str()), -1) << "a folder";
}

}  // namespace
}  // namespace legacytest
