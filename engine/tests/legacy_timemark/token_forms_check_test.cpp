// TSA_Check, the ".m7m" functions and the getters on responses whose token
// takes forms only CMS reads, and on tokens whose ESS binding names another
// certificate; the values set against token_forms.py's reading of the file.
#include <memory>

#include "halvard.h"
#include "legacy_tsa_fixture.h"
#include "openssl_ocsp.h"
#include "revocation.h"
#include "token_forms.h"
#include "tsa_cert.h"

namespace legacytest {
namespace {

using testkit::Credential;
using testkit::tsa::Ess;
using testkit::tsa::EssIssuerSerial;
using testkit::tsa::TokenForm;

// Content of the envelope file. real_ stamps its digest, and the test checks that M7M_divide gives
// these bytes back.
const char kEnvelopeBytes[] = "busta firmata";

// A malloc'd answer as text ("<null>" for none), released.
std::string ownedText(char* text) {
    // The unique_ptr frees the text with BASE_free once the copy is made; a null text is not
    // freed.
    std::unique_ptr<char, decltype(&BASE_free)> owned(text, BASE_free);
    return text != nullptr ? std::string(text) : std::string("<null>");
}

// An authority under the legacy root whose OCSP responder (`openssl ocsp`)
// calls it good, so a token that passes reaches the revocation result 0.
class TokenFormsCheckTest : public LegacyTest {
protected:
    // Roots are trusted before anything is issued. The serial is chosen first because the OCSP
    // responder must know it, and the TSA certificate must carry the responder's URL, so the
    // responder exists before the certificate.
    void SetUp() override {
        LegacyTest::SetUp();
        SKIP_WITHOUT_TEST_ANCHOR();
        trustRoots({root_});
        const std::string serial = testkit::newSerial();
        ocsp_ = std::make_unique<testkit::OpensslOcsp>(
            testkit::OpensslOcspOptions{root_, root_, {{testkit::hexOfSerial(serial), false, 0, ""}}, false});
        testkit::CertSpec spec = testkit::tsaSpec("Legacy Forms TSA");
        spec.serial = serial;
        spec.ocspUrls = {ocsp_->url()};
        tsa_ = root_->issue(spec);
        testkit::CertSpec unrelated;
        unrelated.subject = {{"CN", "Legacy Unrelated"}};
        // The unrelated certificate gets a fresh RSA key, so its key is not the authority's.
        unrelated_ = root_->issue(unrelated, testkit::newRsaKey());
        testkit::writeFile(envelope(), kEnvelopeBytes);
        // real_ is a genuine SHA-256 response over the envelope bytes. responseOf rebuilds it
        // through makeToken in the form a case asks for.
        real_ = responseFor(tsa_, kEnvelopeBytes, EVP_sha256());
    }

    std::string envelope() const { return dir_.file("a.pdf.p7m"); }
    std::string write(const std::string& name, const std::string& bytes) {
        testkit::writeFile(dir_.file(name), bytes);
        return dir_.file(name);
    }
    std::string responseOf(const TokenForm& form) { return testkit::tsa::makeToken(real_, tsa_, form).response; }

    std::unique_ptr<testkit::OpensslOcsp> ocsp_;
    Credential tsa_;
    Credential unrelated_;
    std::string real_;
};

// 0 is the result of a token that passes and revocation reports good; 10 is the bad token
// signature an ESS binding to the wrong certificate gives.
TEST_F(TokenFormsCheckTest, EssBindingFailureIsABadTokenSignature) {
    struct Case {
        const char* name;
        Ess ess;
        bool namesAnother;
        EssIssuerSerial issuerSerial;
        int expected;
    };
    const Case cases[] = {
        {"v1, SHA-1", Ess::v1, false, EssIssuerSerial::right, 0},
        {"v2, SHA-256 by default", Ess::v2, false, EssIssuerSerial::right, 0},
        {"v2, SHA-512", Ess::v2Sha512, false, EssIssuerSerial::right, 0},
        {"neither attribute", Ess::none, false, EssIssuerSerial::right, 0},
        {"v1 naming another certificate", Ess::v1, true, EssIssuerSerial::right, 10},
        {"v2 naming another certificate", Ess::v2, true, EssIssuerSerial::absent, 10},
        {"v1, right hash, wrong issuerSerial", Ess::v1, false, EssIssuerSerial::wrong, 10},
        {"v2, SHA-512, right hash, wrong issuerSerial", Ess::v2Sha512, false, EssIssuerSerial::wrong, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenForm form;
        form.ess = c.ess;
        form.essNames = c.namesAnother ? &unrelated_ : nullptr;
        form.essIssuerSerial = c.issuerSerial;
        const std::string mark = write("ess.tsr", responseOf(form));
        const std::string ess = testkit::tsa::TokenReading(mark)["ess"];
        // The token reading must report "mismatch" exactly for the cases the engine fails with 10,
        // so engine and reading agree on which bindings are wrong.
        EXPECT_EQ(ess == "mismatch", c.expected == 10) << ess;
        EXPECT_EQ(TSA_Check(mark.c_str(), envelope().c_str()), c.expected);
        const std::string m7m = dir_.file("ess.m7m");
        // The joined file must give M7M_Check the same result that TSA_Check gave on the bare
        // token.
        ASSERT_EQ(M7M_union(envelope().c_str(), mark.c_str(), m7m.c_str()), 0);
        EXPECT_EQ(M7M_Check(m7m.c_str()), c.expected);
    }
}

// Each response is joined to an envelope, split again byte for byte, and
// read by TSA_Check, M7M_Check and the getters of both families.
TEST_F(TokenFormsCheckTest, FormsThroughM7mAndGetters) {
    // One good OCSP response for the authority, embedded by cases 1 and 2 in two different ways.
    const std::string ocsp = testkit::tsa::goodOcspResponse(tsa_, *root_);
    struct Case {
        const char* name;
        TokenForm form;
        int expected;
    };
    std::vector<Case> cases(6);
    cases[0] = {"re-signed, authority alone", {}, 0};
    cases[1] = {"OCSP response in crls as other, version 5", {}, 0};
    cases[1].form.ocspResponse = ocsp;
    cases[2] = {"OCSP response as other, version 3", {}, 0};
    cases[2].form.ocspResponse = ocsp;
    cases[2].form.version = 3;
    cases[3] = {"signer by subject key identifier", {}, 0};
    cases[3].form.subjectKeyId = true;
    cases[4] = {"other certificate and attribute certificate, authority after an unrelated one", {}, 0};
    cases[4].form.otherCertificate = true;
    cases[4].form.attributeCertificate = true;
    cases[4].form.certificates = {&unrelated_, &tsa_};
    // The signer's key signed it; its certificate is not in the token.
    cases[5] = {"only an unrelated certificate", {}, -1};
    cases[5].form.certificates = {&unrelated_};
    // The ESS names the only certificate present. The expected -1 therefore comes from the missing
    // signer certificate, not from an ESS mismatch.
    cases[5].form.essNames = &unrelated_;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string response = responseOf(c.form);
        const std::string mark = write("form.tsr", response);
        const testkit::tsa::TokenReading reading(mark);
        EXPECT_EQ(TSA_Check(mark.c_str(), envelope().c_str()), c.expected);

        const std::string m7m = dir_.file("form.m7m");
        ASSERT_EQ(M7M_union(envelope().c_str(), mark.c_str(), m7m.c_str()), 0);
        // Splitting must return both parts byte for byte, which the two reads below check against
        // the response and the envelope.
        ASSERT_EQ(M7M_divide(m7m.c_str(), dir_.file("back.p7m").c_str(), dir_.file("back.tsr").c_str()), 0);
        EXPECT_EQ(testkit::readFile(dir_.file("back.tsr")), response);
        EXPECT_EQ(testkit::readFile(dir_.file("back.p7m")), kEnvelopeBytes);
        EXPECT_EQ(M7M_Check(m7m.c_str()), c.expected);

        // The expected signer name is the reading's subject only when the reading found the
        // signer's certificate, and "<null>" otherwise.
        const std::string signer = reading["signer"] == "found" ? reading["signer_subject"] : "<null>";
        // Both getdate families must give the first 15 characters of the reading's generation
        // time.
        EXPECT_EQ(ownedText(TSA_getdate(mark.c_str())), reading["gen_time"].substr(0, 15));
        EXPECT_EQ(ownedText(TSA_getserial(mark.c_str())), reading["serial"]);
        EXPECT_EQ(ownedText(TSA_getSignerName(mark.c_str())), signer);
        EXPECT_EQ(ownedText(M7M_getdate(m7m.c_str())), reading["gen_time"].substr(0, 15));
        EXPECT_EQ(ownedText(M7M_getserial(m7m.c_str())), reading["serial"]);
        EXPECT_EQ(ownedText(M7M_getSignerName(m7m.c_str())), signer);
    }
}

}  // namespace
}  // namespace legacytest
