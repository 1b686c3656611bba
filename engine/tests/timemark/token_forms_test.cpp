// Tolm_VerifyTimeMark on tokens of every form a SignedData may take (some
// only CMS reads) and on their ESS binding, each verdict set against an
// independent reading of the same file: `openssl cms -verify` for the
// signature, token_forms.py (asn1crypto) for the content and the signer's
// certificate, `openssl ts -verify` where it reads the form.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "halvard.h"
#include "timemark_fixture.h"
#include "token_forms.h"
#include "tsa_server.h"

namespace {

using testkit::readFile;
using testkit::writeFile;
using testkit::tsa::Ess;
using testkit::tsa::EssIssuerSerial;
using testkit::tsa::TokenForm;
using testkit::tsa::TokenReading;
using tmtest::authority;
using tmtest::Check;

class TokenForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TIMEMARK_NEEDS_TEST_ANCHOR();
        dir_ = new testkit::TempDir;
        installation_ = new tmtest::TrustedInstallation({&authority().root});
        writeFile(dir_->file("doc.txt"), "the marked document\n");
        authority().root.writeCertPem(dir_->file("root.pem"));
        authority().tsa.writeCertPem(dir_->file("tsa.pem"));
        testkit::TsaServer server(authority().tsa);
        real_ = new std::string(tmtest::askAuthority(*dir_, server.port(), doc()));
        // Keys of their own: a pooled key may be the authority's, and a key
        // identifier would then name an "unrelated" certificate too.
        testkit::CertSpec spec;
        spec.subject = {{"CN", "Ostrova Unrelated"}};
        unrelated_ = new testkit::Credential(authority().root.issue(spec, testkit::newRsaKey()));
        spec.subject = {{"CN", "Ostrova Unrelated Too"}};
        unrelatedToo_ = new testkit::Credential(authority().root.issue(spec, testkit::newRsaKey()));
    }
    void SetUp() override {
        if (dir_ == nullptr) GTEST_SKIP() << "no test signer";
    }
    static void TearDownTestSuite() {
        delete unrelatedToo_;
        delete unrelated_;
        delete real_;
        delete installation_;
        delete dir_;
    }
    static std::string doc() { return dir_->file("doc.txt"); }
    static std::string file(const std::string& name) { return dir_->file(name); }
    static std::string documentSha256() { return tmtest::hexDigest(readFile(doc()), EVP_sha256()); }

    static testkit::tsa::MadeToken made(const TokenForm& form) {
        return testkit::tsa::makeToken(*real_, authority().tsa, form);
    }
    // `openssl cms -verify` of a bare DER token, the chain left alone: 1 when
    // the signature verifies with the certificate it names.
    static int cmsVerdict(const std::string& token) {
        writeFile(file("cms-in.der"), token);
        return testkit::runProgram({"openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in",
                                    file("cms-in.der"), "-out", "/dev/null"})
                           .exitCode == 0
                   ? 1
                   : 0;
    }

    static testkit::TempDir* dir_;
    static tmtest::TrustedInstallation* installation_;
    static std::string* real_;
    static testkit::Credential* unrelated_;
    static testkit::Credential* unrelatedToo_;
};
testkit::TempDir* TokenForms::dir_ = nullptr;
tmtest::TrustedInstallation* TokenForms::installation_ = nullptr;
std::string* TokenForms::real_ = nullptr;
testkit::Credential* TokenForms::unrelated_ = nullptr;
testkit::Credential* TokenForms::unrelatedToo_ = nullptr;

// Every form, as a DER response and as the bare token in DER, PEM and
// base64: the record agrees with the independent readers, and all four
// encodings of one form give the same record.
TEST_F(TokenForms, EveryFormAgreesWithIndependentReaders) {
    const testkit::Credential& tsa = authority().tsa;
    const std::string ocsp = testkit::tsa::goodOcspResponse(tsa, authority().root);
    struct Case {
        const char* name;
        TokenForm form;
    };
    std::vector<Case> cases(10);
    cases[0].name = "re-signed, authority alone";
    cases[1] = {"OCSP response in crls as other, version 5", {}};
    cases[1].form.ocspResponse = ocsp;
    cases[2] = {"OCSP response in crls as other, version 3", {}};
    cases[2].form.ocspResponse = ocsp;
    cases[2].form.version = 3;
    cases[3] = {"v1 attribute certificate in the set", {}};
    cases[3].form.attributeCertificate = true;
    cases[4] = {"other certificate choice in the set", {}};
    cases[4].form.otherCertificate = true;
    cases[5] = {"signer by subject key identifier", {}};
    cases[5].form.subjectKeyId = true;
    cases[6] = {"authority after an unrelated certificate", {}};
    cases[6].form.certificates = {unrelated_, &tsa};
    cases[7] = {"authority between unrelated certificates", {}};
    cases[7].form.certificates = {unrelatedToo_, &tsa, unrelated_};
    cases[8] = {"key id, OCSP, attribute certificate, authority last", {}};
    cases[8].form.subjectKeyId = true;
    cases[8].form.ocspResponse = ocsp;
    cases[8].form.attributeCertificate = true;
    cases[8].form.certificates = {unrelated_, unrelatedToo_, &tsa};
    cases[9] = {"only an unrelated certificate: none identified", {}};
    cases[9].form.certificates = {unrelated_};
    cases[9].form.essNames = unrelated_;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testkit::tsa::MadeToken token = made(c.form);
        writeFile(file("form.tsr"), token.response);
        const TokenReading reading(file("form.tsr"));
        ASSERT_EQ(reading["form"], "response");
        const Check check = tmtest::verify(file("form.tsr"), doc());
        ASSERT_EQ(check.result, TOLM_OK);
        const TOLM_TIMEMARK& r = check.record;
        EXPECT_EQ(r.TokenSignatureOk, cmsVerdict(token.token));
        EXPECT_EQ(r.ImprintOk, reading["imprint"] == documentSha256() ? 1 : 0);
        EXPECT_EQ(r.ImprintOk, 1);
        EXPECT_EQ(std::string(r.GenTime), reading["gen_time"]);
        if (reading["signer"] == "found") {
            EXPECT_EQ(r.TokenSignatureOk, 1);
            EXPECT_EQ(std::string(r.TsaCert.CommonName), reading["signer_cn"]);
            EXPECT_EQ(std::string(r.TsaCert.CountryName), reading["signer_c"]);
            EXPECT_EQ(std::string(r.TsaCert.OrgName), reading["signer_o"]);
            EXPECT_EQ(r.TsaCert.CertRootOk, 1);
        } else {
            EXPECT_EQ(r.TokenSignatureOk, 0);
            TOLM_CERT empty = tmtest::emptyRecord().TsaCert;
            empty.NtpOk = r.TsaCert.NtpOk;
            EXPECT_EQ(memcmp(&r.TsaCert, &empty, sizeof empty), 0) << "TsaCert holds " << r.TsaCert.CommonName;
        }

        const std::pair<const char*, std::string> encodings[] = {
            {"bare token, DER", token.token},
            {"bare token, PEM", testkit::tsa::pemToken(token.token)},
            {"bare token, base64", testkit::tsa::base64Text(token.token)},
        };
        for (const auto& [encoding, bytes] : encodings) {
            SCOPED_TRACE(encoding);
            writeFile(file("encoded.tsr"), bytes);
            const Check again = tmtest::verify(file("encoded.tsr"), doc());
            ASSERT_EQ(again.result, TOLM_OK);
            EXPECT_TRUE(tmtest::sameRecord(again.record, r));
        }
    }
}

// signingCertificate and signingCertificateV2 bind the token to the
// authority's certificate: a reference to any other certificate (or the
// right hash with another issuer and serial) fails, though the signature
// itself is good. A token with neither keeps the signature alone.
TEST_F(TokenForms, EssBindingAgreesWithOpensslTs) {
    const testkit::Credential* other = unrelated_;
    struct Case {
        const char* name;
        Ess ess;
        const testkit::Credential* names;
        EssIssuerSerial issuerSerial;
        int tokenSignatureOk;
        bool opensslTsVerifies;  // it also refuses a token without either attribute
    };
    const Case cases[] = {
        {"v1, SHA-1 and issuerSerial", Ess::v1, nullptr, EssIssuerSerial::right, 1, true},
        {"v1, SHA-1 alone", Ess::v1, nullptr, EssIssuerSerial::absent, 1, true},
        {"v2, SHA-256 by default", Ess::v2, nullptr, EssIssuerSerial::right, 1, true},
        {"v2, SHA-256 alone", Ess::v2, nullptr, EssIssuerSerial::absent, 1, true},
        {"v2, SHA-512", Ess::v2Sha512, nullptr, EssIssuerSerial::right, 1, true},
        {"v1 naming another certificate", Ess::v1, other, EssIssuerSerial::absent, 0, false},
        {"v2 naming another certificate", Ess::v2, other, EssIssuerSerial::absent, 0, false},
        {"v2, SHA-512, naming another certificate", Ess::v2Sha512, other, EssIssuerSerial::right, 0, false},
        {"v1, right hash, wrong issuerSerial", Ess::v1, nullptr, EssIssuerSerial::wrong, 0, false},
        {"v2, right hash, wrong issuerSerial", Ess::v2, nullptr, EssIssuerSerial::wrong, 0, false},
        {"neither attribute", Ess::none, nullptr, EssIssuerSerial::right, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenForm form;
        form.ess = c.ess;
        form.essNames = c.names;
        form.essIssuerSerial = c.issuerSerial;
        const testkit::tsa::MadeToken token = made(form);
        writeFile(file("ess.tsr"), token.response);
        ASSERT_EQ(cmsVerdict(token.token), 1) << "the signature itself is good";
        const std::string ess = TokenReading(file("ess.tsr"))["ess"];
        EXPECT_EQ(ess == "mismatch" ? 0 : 1, c.tokenSignatureOk) << ess;
        const auto ts = tmtest::opensslVerify(file("ess.tsr"), doc(), file("root.pem"), file("tsa.pem"));
        EXPECT_EQ(ts.exitCode == 0, c.opensslTsVerifies) << ts.output;

        const Check check = tmtest::verify(file("ess.tsr"), doc());
        ASSERT_EQ(check.result, TOLM_OK);
        EXPECT_EQ(check.record.TokenSignatureOk, c.tokenSignatureOk);
        EXPECT_EQ(check.record.ImprintOk, 1);
        EXPECT_STREQ(check.record.TsaCert.CommonName, "Ostrova Test TSA");
    }
}

// The authority's own token (signingCertificate v1 without issuerSerial, as
// OpenSSL's responder writes it) read as it came and re-signed alike.
TEST_F(TokenForms, AuthoritysOwnTokenAndItsResigningReadAlike) {
    writeFile(file("real.tsr"), *real_);
    const TokenReading reading(file("real.tsr"));
    EXPECT_EQ(reading["ess"], "match");
    const Check own = tmtest::verify(file("real.tsr"), doc());
    ASSERT_EQ(own.result, TOLM_OK);
    EXPECT_EQ(own.record.TokenSignatureOk, 1);
    TokenForm form;
    form.ess = Ess::v1;
    form.essIssuerSerial = EssIssuerSerial::absent;
    writeFile(file("resigned.tsr"), made(form).response);
    const Check resigned = tmtest::verify(file("resigned.tsr"), doc());
    ASSERT_EQ(resigned.result, TOLM_OK);
    EXPECT_TRUE(tmtest::sameRecord(resigned.record, own.record));
}

}  // namespace
