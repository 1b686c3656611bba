// Tolm_VerifyTimeMark on marks of the loopback authority, on tokens signed
// with other certificates, and on marks of other producers.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <memory>
#include <string>

#include "halvard.h"
#include "timemark/ts_verify.h"
#include "timemark_fixture.h"
#include "tsa_cert.h"
#include "tsa_server.h"

namespace {

using tmtest::authority;
using tmtest::Check;
using tmtest::verify;
using testkit::readFile;
using testkit::writeFile;

// The suite builds its state once: a trust installation holding the authority's root, a running
// loopback server, root and authority PEM files for openssl ts, two documents and one mark of
// doc.txt that the tests share.
class VerifyTimeMark : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TIMEMARK_NEEDS_TEST_ANCHOR();
        // Any return before this line leaves dir_ null, which SetUp turns into a skip of every
        // test.
        dir_ = new testkit::TempDir;
        installation_ = new tmtest::TrustedInstallation({&authority().root});
        server_ = new testkit::TsaServer(authority().tsa);
        authority().root.writeCertPem(dir_->file("root.pem"));
        authority().tsa.writeCertPem(dir_->file("tsa.pem"));
        writeFile(dir_->file("doc.txt"), "the marked document\n");
        writeFile(dir_->file("other.txt"), "another document\n");
        // The shared mark is made through the library against the loopback server; later tests
        // read it but never rewrite doc.tsr.
        ASSERT_EQ(tmtest::getMark(doc(), mark(), server_->url()), TOLM_OK);
    }
    void SetUp() override {
        if (dir_ == nullptr) GTEST_SKIP() << "no test signer";
    }
    // Deleted in reverse order of creation, so the server stops before the installation and
    // directory go.
    static void TearDownTestSuite() {
        delete server_;
        delete installation_;
        delete dir_;
    }
    static std::string doc() { return dir_->file("doc.txt"); }
    static std::string mark() { return dir_->file("doc.tsr"); }
    static std::string file(const std::string& name) { return dir_->file(name); }

    static testkit::TempDir* dir_;
    static tmtest::TrustedInstallation* installation_;
    static testkit::TsaServer* server_;
};
testkit::TempDir* VerifyTimeMark::dir_ = nullptr;
tmtest::TrustedInstallation* VerifyTimeMark::installation_ = nullptr;
testkit::TsaServer* VerifyTimeMark::server_ = nullptr;

TEST_F(VerifyTimeMark, MarkOfTheAuthorityChecksOut) {
    const Check check = verify(mark(), doc());
    ASSERT_EQ(check.result, TOLM_OK);
    const TOLM_TIMEMARK& r = check.record;
    EXPECT_EQ(r.TokenSignatureOk, 1);
    EXPECT_EQ(r.ImprintOk, 1);
    // The policy text is compared as the loopback server writes it.
    EXPECT_STREQ(r.Policy, "1.3.6.1.4.1.99999.1.1");
    // The three reserved bytes must come back zero.
    EXPECT_EQ(std::string(r.Reserved, 3), std::string(3, '\0'));
    const auto response = tmtest::parseResponse(readFile(mark()));
    ASSERT_TRUE(response);
    // GenTime is checked against the genTime parsed separately from the same file, not against a
    // fixed text.
    EXPECT_EQ(std::string(r.GenTime), tmtest::genTimeOf(response.get()));
    EXPECT_STREQ(r.TsaCert.CommonName, "Ostrova Test TSA");
    EXPECT_STREQ(r.TsaCert.CACommonName, "Ostrova Test TSA Root");
    EXPECT_EQ(r.TsaCert.CertRootOk, 1);
    EXPECT_EQ(r.TsaCert.CertSignOk, 1);
    EXPECT_EQ(r.TsaCert.CertValidOk, 1);
    // ctest points the time server at a closed port: the local clock.
    EXPECT_EQ(r.TsaCert.NtpOk, TOLM_DATE_LOCAL_CLOCK);
    // The checks ran: this authority names no CRL and no OCSP responder.
    EXPECT_EQ(r.TsaCert.CrlStatus, TOLM_CRL_UNUSABLE);
    // The status fields show the checks ran and found nothing to consult, unlike the NOT_CHECKED
    // values when the root is unknown.
    EXPECT_EQ(r.TsaCert.OcspStatus, TOLM_OCSP_NO_ADDRESS);
    // openssl ts -verify, given the root and authority PEM files, gives a verdict independent of
    // the library.
    const auto independent = tmtest::opensslVerify(mark(), doc(), file("root.pem"), file("tsa.pem"));
    EXPECT_EQ(independent.exitCode, 0) << independent.output;
}

TEST_F(VerifyTimeMark, ImprintAgainstTheDocument) {
    // sha1.tsr is made with the extra 0 argument, and the cases below treat it as a SHA-1 mark.
    ASSERT_EQ(tmtest::getMark(doc(), file("sha1.tsr"), server_->url(), 0), TOLM_OK);
    // The SHA-512 mark is asked of the server directly with the openssl option, past the library's
    // own request.
    writeFile(file("sha512.tsr"), tmtest::askAuthority(*dir_, server_->port(), doc(), "-sha512"));
    struct Case {
        const char* name;
        std::string tsr;
        std::string document;
        int imprintOk;
    };
    // A missing document gives ImprintOk 0 rather than a failure, and a SHA-512 imprint reads 0
    // even for the marked file; the token is unchanged, so the signature stays 1 throughout.
    const Case cases[] = {
        {"SHA-256, the marked file", mark(), doc(), 1},
        {"SHA-256, another file", mark(), file("other.txt"), 0},
        {"SHA-256, no such file", mark(), file("missing.txt"), 0},
        {"SHA-1, the marked file", file("sha1.tsr"), doc(), 1},
        {"SHA-1, another file", file("sha1.tsr"), file("other.txt"), 0},
        {"SHA-512 is not compared", file("sha512.tsr"), doc(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Check check = verify(c.tsr, c.document);
        ASSERT_EQ(check.result, TOLM_OK);
        EXPECT_EQ(check.record.ImprintOk, c.imprintOk);
        EXPECT_EQ(check.record.TokenSignatureOk, 1);
    }
}

// The reader takes the response as the authority sent it, its base64 text,
// and the bare token in DER, PEM and base64 form: all read alike.
TEST_F(VerifyTimeMark, EveryFormReadsAlike) {
    // The bare token is cut out of the authority's response, then written back as PEM through a
    // memory BIO.
    const std::string der = readFile(mark());
    const auto response = tmtest::parseResponse(der);
    const std::string token = tmtest::tokenDer(response.get());
    halvard::BioPtr pem(BIO_new(BIO_s_mem()));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(token.data());
    halvard::PKCS7Ptr parsed(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())));
    ASSERT_TRUE(parsed && PEM_write_bio_PKCS7(pem.get(), parsed.get()) == 1);
    char* pemData = nullptr;
    // pemData points into the BIO's own buffer, so it is valid only while pem lives; the case
    // array copies it into a string before then.
    const long pemSize = BIO_get_mem_data(pem.get(), &pemData);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Base64 is tried with 64-character lines, 76-character CR LF lines and no breaks at all.
    const Case cases[] = {
        {"response, base64 in lines", tmtest::base64Lines(der, 64)},
        {"response, base64 in CR LF lines", tmtest::base64Lines(der, 76, "\r\n")},
        {"response, base64 on one line", tmtest::base64Lines(der, 0)},
        {"bare token, DER", token},
        {"bare token, PEM", std::string(pemData, static_cast<size_t>(pemSize))},
        {"bare token, base64", tmtest::base64Lines(token, 64)},
    };
    // The record of the original DER file is the reference every other form must match.
    const Check reference = verify(mark(), doc());
    ASSERT_EQ(reference.record.TokenSignatureOk, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file("form.tsr"), c.bytes);
        const Check check = verify(file("form.tsr"), doc());
        ASSERT_EQ(check.result, TOLM_OK);
        EXPECT_TRUE(tmtest::sameRecord(check.record, reference.record));
    }
}

// A token counts only when its signer is a time-stamping authority: the
// signature of each token below verifies, only the certificate differs.
TEST_F(VerifyTimeMark, SignerMustBeATimeStampingAuthority) {
    // Every token below signs the same TSTInfo taken from the authority's mark, so only the
    // signer's certificate changes.
    const auto response = tmtest::parseResponse(readFile(mark()));
    const std::string tstInfo = tmtest::tstInfoDer(response.get());
    testkit::CertSpec noUsage = testkit::tsaSpec("No Usage");
    // Each spec starts from a proper authority and changes one thing: no extended key usage,
    // timeStamping not critical, a second purpose, or keyCertSign added to key usage.
    noUsage.extendedKeyUsage.clear();
    testkit::CertSpec nonCritical = testkit::tsaSpec("Non Critical");
    nonCritical.extendedKeyUsageCritical = false;
    testkit::CertSpec notSole = testkit::tsaSpec("Not Sole");
    notSole.extendedKeyUsage = {"timeStamping", "serverAuth"};
    testkit::CertSpec signingKey = testkit::tsaSpec("Key Cert Sign");
    signingKey.keyUsage = testkit::kDigitalSignature | testkit::kKeyCertSign;
    struct Case {
        const char* name;
        testkit::CertSpec spec;
        int tokenSignatureOk;
    };
    // Only the proper authority passes; the others give 0 though their chain reaches the trusted
    // root.
    const Case cases[] = {
        {"authority", testkit::tsaSpec("Proper TSA"), 1}, {"no extended key usage", noUsage, 0},
        {"timeStamping not critical", nonCritical, 0},    {"timeStamping and serverAuth", notSole, 0},
        {"key usage beyond signing", signingKey, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testkit::Credential signer = authority().root.issue(c.spec);
        writeFile(file("cms.tsr"), tmtest::cmsToken(*dir_, tstInfo, signer));
        const auto cms = testkit::runProgram({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER",
                                              "-in", file("cms.tsr"), "-out", "/dev/null"});
        // With -noverify, openssl cms checks the signature alone and not the certificate's
        // purpose, so it accepts every case.
        ASSERT_EQ(cms.exitCode, 0) << cms.output;
        const Check check = verify(file("cms.tsr"), doc());
        ASSERT_EQ(check.result, TOLM_OK);
        EXPECT_EQ(check.record.TokenSignatureOk, c.tokenSignatureOk);
        EXPECT_EQ(check.record.ImprintOk, 1);
        // The record still names the signer when the signer is refused; the expected name is the
        // last subject entry of the spec.
        EXPECT_EQ(std::string(check.record.TsaCert.CommonName), c.spec.subject.back().value);
        EXPECT_EQ(check.record.TsaCert.CertRootOk, 1);
    }
}

// The signature check itself: PKCS#1 v1.5 and RSASSA-PSS tokens verify, a
// token with any signed byte changed does not.
TEST_F(VerifyTimeMark, TokenSignature) {
    const auto response = tmtest::parseResponse(readFile(mark()));
    const std::string tstInfo = tmtest::tstInfoDer(response.get());
    // The PSS token is signed by openssl cms with a 32-byte salt.
    const std::string pss = tmtest::cmsToken(*dir_, tstInfo, authority().tsa, {},
                                             {"-keyopt", "rsa_padding_mode:pss", "-keyopt", "rsa_pss_saltlen:32"});
    const std::string plain = tmtest::cmsToken(*dir_, tstInfo, authority().tsa);
    // genTime's first digit, inside the signed TSTInfo.
    const std::string carried = tmtest::genTimeOf(response.get());
    std::string content = plain;
    // The genTime text is found in the raw DER; the character three past it is swapped between 9
    // and 8, so it changes whatever its value, e.g. a 3 there becomes 9.
    const size_t at = content.find(carried);
    ASSERT_NE(at, std::string::npos);
    content[at + 3] = content[at + 3] == '9' ? '8' : '9';
    // The last byte of the token is the signature's.
    std::string signature = plain;
    // Flipping the lowest bit of the final byte changes the signature value without touching its
    // length.
    signature.back() = static_cast<char>(signature.back() ^ 0x01);
    struct Case {
        const char* name;
        std::string token;
        int tokenSignatureOk;
    };
    // The signer's name is still read when the signature fails.
    const Case cases[] = {
        {"PKCS#1 v1.5", plain, 1},
        {"RSASSA-PSS", pss, 1},
        {"TSTInfo changed", content, 0},
        {"signature changed", signature, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file("signed.tsr"), c.token);
        const Check check = verify(file("signed.tsr"), doc());
        ASSERT_EQ(check.result, TOLM_OK);
        EXPECT_EQ(check.record.TokenSignatureOk, c.tokenSignatureOk);
        EXPECT_STREQ(check.record.TsaCert.CommonName, "Ostrova Test TSA");
    }
}

// The authority's certificate is the one signer info 0 names, wherever it
// stands in the set; without a match there is none (never the first one).
TEST_F(VerifyTimeMark, AuthorityCertificateIsTheSigners) {
    const auto response = tmtest::parseResponse(readFile(mark()));
    const std::string tstInfo = tmtest::tstInfoDer(response.get());
    // A version 1 certificate with a short name encodes shorter than the
    // authority's, so DER puts it first in the SET OF certificates.
    testkit::CertSpec small;
    small.subject = {{"CN", "A"}};
    // Version 0 gives a v1 certificate, which lacks extensions and encodes shorter.
    small.version = 0;
    const testkit::Credential other = authority().root.issue(small);
    const std::string token = tmtest::cmsToken(*dir_, tstInfo, authority().tsa, {&other});
    const unsigned char* p = reinterpret_cast<const unsigned char*>(token.data());
    halvard::PKCS7Ptr parsed(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())));
    ASSERT_TRUE(parsed);
    // The order is asserted so the test truly has the authority in second place, not first.
    ASSERT_EQ(sk_X509_num(parsed->d.sign->cert), 2);
    ASSERT_EQ(X509_cmp(sk_X509_value(parsed->d.sign->cert, 0), other.cert()), 0) << "the other certificate comes first";

    writeFile(file("two.tsr"), token);
    const Check check = verify(file("two.tsr"), doc());
    ASSERT_EQ(check.result, TOLM_OK);
    // The signer is found by the issuer and serial that signer info 0 names, not by its position.
    EXPECT_EQ(check.record.TokenSignatureOk, 1);
    EXPECT_STREQ(check.record.TsaCert.CommonName, "Ostrova Test TSA");

    // Signer info 0 names a certificate the token does not carry.
    auto* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(parsed.get()), 0);
    // Only the serial in signer info 0 is replaced, so it names no certificate in the set while
    // the certificates stay.
    ASSERT_EQ(ASN1_INTEGER_set(signer->issuer_and_serial->serial, 4711), 1);
    unsigned char* der = nullptr;
    // i2d_PKCS7 allocates der, which is released with OPENSSL_free once the bytes are written.
    const int length = i2d_PKCS7(parsed.get(), &der);
    ASSERT_GT(length, 0);
    writeFile(file("unnamed.tsr"), std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length)));
    OPENSSL_free(der);
    const Check unnamed = verify(file("unnamed.tsr"), doc());
    ASSERT_EQ(unnamed.result, TOLM_OK);
    EXPECT_EQ(unnamed.record.TokenSignatureOk, 0);
    // The first certificate is not taken in place of the named one: the name stays empty.
    EXPECT_STREQ(unnamed.record.TsaCert.CommonName, "") << "no certificate is taken in place of the named one";
    EXPECT_EQ(unnamed.record.TsaCert.CertRootOk, 0);
}

TEST(VerifyTimeMarkTsaWithoutCertificate, TokenWithoutCertificatesLeavesTheAuthorityEmpty) {
    TIMEMARK_NEEDS_TEST_ANCHOR();
    testkit::TempDir dir;
    tmtest::TrustedInstallation installation({&authority().root});
    testkit::TsaServerOptions options;
    // With noCert the server's tokens carry no certificates.
    options.noCert = true;
    testkit::TsaServer server(authority().tsa, options);
    writeFile(dir.file("doc.txt"), "document");
    // The library keeps no mark whose signature it cannot check.
    EXPECT_EQ(tmtest::getMark(dir.file("doc.txt"), dir.file("doc.tsr"), server.url()), TOLM_FAIL);
    EXPECT_FALSE(testkit::fileExists(dir.file("doc.tsr")));
    // askAuthority fetches the certificate-less response past the library, so there is a file to
    // verify.
    writeFile(dir.file("doc.tsr"), tmtest::askAuthority(dir, server.port(), dir.file("doc.txt")));
    const Check check = verify(dir.file("doc.tsr"), dir.file("doc.txt"));
    ASSERT_EQ(check.result, TOLM_OK);
    EXPECT_EQ(check.record.TokenSignatureOk, 0);
    EXPECT_EQ(check.record.ImprintOk, 1);
    // GenTime is still read: 15 characters, fourteen digits and Z.
    EXPECT_EQ(strlen(check.record.GenTime), 15u);
    TOLM_CERT expected = tmtest::emptyRecord().TsaCert;
    // NtpOk is the one field allowed to differ from the cleared certificate record.
    expected.NtpOk = TOLM_DATE_LOCAL_CLOCK;
    EXPECT_EQ(memcmp(&check.record.TsaCert, &expected, sizeof expected), 0);
}

// A rejection response carries a status but no token.
TEST_F(VerifyTimeMark, RejectionReadsWithEveryFlagZero) {
    testkit::TsaServerOptions options;
    options.status = "rejection";
    testkit::TsaServer refusing(authority().tsa, options);
    writeFile(file("rejection.tsr"), tmtest::askAuthority(*dir_, refusing.port(), doc()));
    const auto response = tmtest::parseResponse(readFile(file("rejection.tsr")));
    ASSERT_TRUE(response);
    // The test first confirms the server really sent no token.
    ASSERT_EQ(TS_RESP_get_token(response.get()), nullptr);
    const Check check = verify(file("rejection.tsr"), doc());
    // The file is a readable response, so the result is TOLM_OK, yet every field stays zero.
    EXPECT_EQ(check.result, TOLM_OK);
    EXPECT_TRUE(tmtest::sameRecord(check.record, tmtest::emptyRecord()));
}

TEST(VerifyTimeMarkGenTime, FractionsOfASecondAreDropped) {
    TIMEMARK_NEEDS_TEST_ANCHOR();
    tmtest::TrustedInstallation installation({&authority().root});
    struct Case {
        int precision;
        const char* carried;
    };
    // 1700000000 is 2023-11-14 22:13:20 UTC.
    const Case cases[] = {{3, "20231114221320.123Z"}, {6, "20231114221320.123456Z"}, {0, "20231114221320Z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carried);
        testkit::TsaServerOptions options;
        options.precision = c.precision;
        options.time = "1700000000.123456";
        // The server's clock is fixed at that instant with a fraction, and precision sets how many
        // fraction digits genTime carries.
        testkit::TsaServer server(authority().tsa, options);
        testkit::TempDir dir;
        writeFile(dir.file("doc.txt"), "document");
        ASSERT_EQ(tmtest::getMark(dir.file("doc.txt"), dir.file("doc.tsr"), server.url()), TOLM_OK);
        const auto response = tmtest::parseResponse(readFile(dir.file("doc.tsr")));
        ASSERT_EQ(tmtest::genTimeOf(response.get()), c.carried);
        const Check check = verify(dir.file("doc.tsr"), dir.file("doc.txt"));
        ASSERT_EQ(check.result, TOLM_OK);
        // All three read as the same whole second.
        EXPECT_STREQ(check.record.GenTime, "20231114221320Z");
        EXPECT_EQ(check.record.TokenSignatureOk, 1);
    }
}

// genTimeText is called directly on hand-built GeneralizedTime values, past any token.
TEST(VerifyTimeMarkGenTime, TextOfTheGenerationTime) {
    struct Case {
        const char* carried;
        const char* text;
    };
    // Text comes only with Z after whole seconds, fractions dropped; no Z, an offset, a dot
    // without digits, thirteen digits, month 13, a letter or nothing all give empty text.
    const Case cases[] = {
        {"20231114221320Z", "20231114221320Z"},
        {"20231114221320.5Z", "20231114221320Z"},
        {"20231114221320.000001Z", "20231114221320Z"},
        {"20231114221320", ""},
        {"20231114221320+0100", ""},
        {"20231114221320.Z", ""},
        {"2023111422132Z", ""},
        {"20231314221320Z", ""},
        {"2023111422132aZ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carried);
        halvard::Asn1GeneralizedTimePtr time(ASN1_GENERALIZEDTIME_new());
        // Length -1 makes ASN1_STRING_set take the string's own length; it checks no format, so
        // malformed times reach genTimeText.
        ASSERT_EQ(ASN1_STRING_set(time.get(), c.carried, -1), 1);
        EXPECT_EQ(halvard::timemark::genTimeText(time.get()), c.text);
    }
}

TEST(VerifyTimeMarkNoRoot, AuthorityWithoutRootInTheDatabase) {
    TIMEMARK_NEEDS_TEST_ANCHOR();
    const testkit::Credential stranger = testkit::makeRoot("Some Other Root");
    // The installation trusts only an unrelated root.
    tmtest::TrustedInstallation installation({&stranger});
    testkit::TsaServer server(authority().tsa);
    testkit::TempDir dir;
    writeFile(dir.file("doc.txt"), "document");
    ASSERT_EQ(tmtest::getMark(dir.file("doc.txt"), dir.file("doc.tsr"), server.url()), TOLM_OK);
    const Check check = verify(dir.file("doc.tsr"), dir.file("doc.txt"));
    ASSERT_EQ(check.result, TOLM_OK);
    EXPECT_EQ(check.record.TokenSignatureOk, 1);
    // With no known root the chain checks give 0 while the validity period still passes, and CRL
    // and OCSP are not checked at all.
    EXPECT_EQ(check.record.TsaCert.CertRootOk, 0);
    EXPECT_EQ(check.record.TsaCert.CertSignOk, 0);
    EXPECT_EQ(check.record.TsaCert.CertValidOk, 1);
    EXPECT_EQ(check.record.TsaCert.NtpOk, TOLM_DATE_LOCAL_CLOCK);
    EXPECT_EQ(check.record.TsaCert.CrlStatus, TOLM_CRL_NOT_CHECKED);
    EXPECT_EQ(check.record.TsaCert.OcspStatus, TOLM_OCSP_NOT_CHECKED);
}

// A token of another producer (interop sample; the document it marks is not
// part of the sample).
TEST(VerifyTimeMarkInterop, TokenOfAnotherAuthority) {
    // The sample comes from the test data directory.
    const std::string sample = std::string(OSTROVA_TEST_DATA_DIR) + "/interop/d-trust.tsr";
    testkit::TempDir dir;
    // The document is not the marked one, so ImprintOk is 0 while the signature still verifies.
    writeFile(dir.file("doc.txt"), "not the marked document");
    const Check check = verify(sample, dir.file("doc.txt"));
    ASSERT_EQ(check.result, TOLM_OK);
    EXPECT_EQ(check.record.TokenSignatureOk, 1);
    EXPECT_EQ(check.record.ImprintOk, 0);
    EXPECT_STREQ(check.record.Policy, "0.4.0.2023.1.1");
    EXPECT_STREQ(check.record.GenTime, "20180523131829Z");
    EXPECT_STREQ(check.record.TsaCert.CommonName, "D-TRUST TSU 12 2017");
    EXPECT_STREQ(check.record.TsaCert.CountryName, "DE");
    // Its root is not in the trust database, so CertRootOk is 0.
    EXPECT_EQ(check.record.TsaCert.CertRootOk, 0);
    // Base64 of the same sample must read to the same record.
    writeFile(dir.file("b64.tsr"), tmtest::base64Lines(readFile(sample), 64));
    const Check base64 = verify(dir.file("b64.tsr"), dir.file("doc.txt"));
    EXPECT_TRUE(tmtest::sameRecord(base64.record, check.record));
}

}  // namespace
