// The revocation answers for the authority's certificate in TOLM_TIMEMARK:
// its CRL served over HTTP on loopback, its OCSP status from `openssl ocsp`
// on loopback, and no request at all for a certificate that only copies the
// trusted root's name and key identifier.
#include <gtest/gtest.h>

#include <string>

#include "crl_server.h"
#include "halvard.h"
#include "openssl_ocsp.h"
#include "revocation.h"
#include "timemark_fixture.h"
#include "tsa_cert.h"
#include "tsa_server.h"

namespace {

using testkit::Credential;
using testkit::writeFile;

using testkit::CrlServer;

class AuthorityRevocation : public ::testing::Test {
protected:
    void SetUp() override {
        TIMEMARK_NEEDS_TEST_ANCHOR();
        SET_NetworkState(1);
        installation_ = std::make_unique<tmtest::TrustedInstallation>(std::vector<const Credential*>{&root_});
        writeFile(dir_.file("doc.txt"), "document");
    }
    void TearDown() override { SET_NetworkState(1); }

    // A mark by an authority with this certificate.
    tmtest::Check markBy(const Credential& tsa) {
        testkit::TsaServer server(tsa);
        const std::string mark = dir_.file("doc.tsr");
        unlink(mark.c_str());
        if (tmtest::getMark(dir_.file("doc.txt"), mark, server.url()) != TOLM_OK) ADD_FAILURE() << "no mark";
        return tmtest::verify(mark, dir_.file("doc.txt"));
    }

    Credential root_ = testkit::makeRoot("Revocation TSA Root");
    testkit::TempDir dir_;
    std::unique_ptr<tmtest::TrustedInstallation> installation_;
};

TEST_F(AuthorityRevocation, StatusOfTheAuthoritysCertificate) {
    const std::string revoked = testkit::newSerial();
    const std::string good = testkit::newSerial();
    testkit::CrlSpec crlSpec;
    crlSpec.revoked = {testkit::RevokedEntry{testkit::hexOfSerial(revoked), 0, -1}};
    CrlServer crl(testkit::makeCrlDer(root_, crlSpec));
    testkit::OpensslOcspOptions options;
    options.ca = &root_;
    options.signer = &root_;
    options.index = {{testkit::hexOfSerial(revoked), true, 0, "keyCompromise"},
                     {testkit::hexOfSerial(good), false, 0, ""}};
    testkit::OpensslOcsp ocsp(options);
    struct Case {
        const char* name;
        std::string serial;
        int status;
    };
    const Case cases[] = {{"revoked", revoked, TOLM_REV_REVOKED}, {"good", good, TOLM_REV_GOOD}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::CertSpec spec = testkit::tsaSpec();
        spec.serial = c.serial;
        spec.crlUrls = {crl.url()};
        spec.ocspUrls = {ocsp.url()};
        const tmtest::Check check = markBy(root_.issue(spec));
        ASSERT_EQ(check.result, TOLM_OK);
        EXPECT_EQ(check.record.TokenSignatureOk, 1);
        EXPECT_EQ(check.record.TsaCert.CertSignOk, 1);
        EXPECT_EQ(check.record.TsaCert.CrlStatus, c.status);
        EXPECT_EQ(check.record.TsaCert.OcspStatus, c.status);
    }
}

// A certificate with the root's name as issuer and the root's key
// identifier, signed by another key: it finds the root, but must not choose
// the hosts the library contacts.
TEST_F(AuthorityRevocation, LookalikeOfTheRootIsNotAsked) {
    CrlServer crl(testkit::makeCrlDer(root_));
    // The root's own certificate with another key: what it issues names the
    // root and its key identifier, and no key of the root signed it.
    const Credential impostor(root_.certRef(), testkit::newRsaKey());
    testkit::CertSpec spec = testkit::tsaSpec("Lookalike TSA");
    spec.crlUrls = {crl.url()};
    spec.ocspUrls = {crl.url()};
    const tmtest::Check check = markBy(impostor.issue(spec));
    ASSERT_EQ(check.result, TOLM_OK);
    EXPECT_EQ(check.record.TsaCert.CertRootOk, 1);
    EXPECT_EQ(check.record.TsaCert.CertSignOk, 0);
    EXPECT_EQ(check.record.TsaCert.CrlStatus, TOLM_CRL_NOT_CHECKED);
    EXPECT_EQ(check.record.TsaCert.OcspStatus, TOLM_OCSP_NOT_CHECKED);
    EXPECT_EQ(crl.hits(), 0);
}

}  // namespace
