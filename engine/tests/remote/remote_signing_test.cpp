// Signing with a remote account: envelopes made through the test service and
// checked by openssl cms and our verifier, the service's answers checked
// before they become a signature, and the remote key's own rules.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED  // the remote key is an RSA key with a method of its own
#endif
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>

#include <cstring>
#include <functional>
#include <regex>
#include <vector>

#include "remote_fixture.h"
#include "remote/soap_message.h"
#include "rootdb_kit.h"
#include "process_threads.h"
#include "run_program.h"
#include "token/remote_key.h"
#include "token/signer_key.h"

namespace {

using remotetest::RemoteTest;

// Size of the buffer that the WS_ session calls write into.
constexpr int kArea = 500;
// Holds &, < and >, so requests must carry it escaped (checked against the request body below),
// and TearDown must find neither form in the log.
const char* const kOtp = "12<&>34";

// EVP_DecodeBlock counts '=' padding as zero bytes, so one byte is dropped for each trailing '='.
// For example, "YQ==" gives 3 bytes, less 2, which is 1. Returns "" when the text is not base64.
std::string unbase64(const std::string& text) {
    std::vector<unsigned char> out(text.size());
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return "";
    size_t length = static_cast<size_t>(n);
    if (!text.empty() && text.back() == '=') --length;
    if (text.size() > 1 && text[text.size() - 2] == '=') --length;
    return std::string(reinterpret_cast<char*>(out.data()), length);
}

std::string elementOf(const std::string& xml, const std::string& name) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "<none>";
}

// The digest of the DER of the signer's signed attributes, as it goes to the service.
std::string signedAttributesDigest(PKCS7_SIGNER_INFO* si, const EVP_MD* md) {
    // The attributes are encoded in the SET OF form that verification digests (PKCS7_ATTR_VERIFY)
    // and then hashed with md. EVP_MAX_MD_SIZE covers both SHA-1 and SHA-256.
    unsigned char* der = nullptr;
    const int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr), &der, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(der, static_cast<size_t>(n), digest, &length, md, nullptr);
    OPENSSL_free(der);
    return std::string(reinterpret_cast<char*>(digest), length);
}

halvard::PKCS7Ptr loadEnvelope(const std::string& path) {
    const std::string bytes = testkit::readFile(path);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // d2i_PKCS7 yields null for bytes that are not a DER envelope, so callers test the result
    // before using it.
    return halvard::PKCS7Ptr(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
}

class RemoteSigningTest : public RemoteTest {
protected:
    // The OTP is registered as a secret for TearDown's log scan, and the document is written
    // afresh for each test.
    void SetUp() override {
        RemoteTest::SetUp();
        keepOutOfLog(kOtp);
        const std::string input = content();
        testkit::writeFile(in(), input);
    }
    std::string file(const std::string& name) const { return work_.file(name); }
    std::string in() const { return file("document.bin"); }
    static std::string content() {
        std::string bytes = "remote signing test\r\n";
        // i*7 taken modulo 256 steps through every byte value, since 7 is odd, so the content
        // holds zeros, CR and LF. openssl runs with -binary so none of them are translated.
        for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
        return bytes;
    }

    // Digest 1 is SHA-256 and 0 is SHA-1, as the request sizes checked below show: 32 and 20
    // bytes.
    int sign(const std::string& out, const char* selector, int digest = 1, const char* session = nullptr,
             const char* otp = kOtp, const char* otpType = nullptr) {
        return Tolm_SignDocument(user(), url().c_str(), selector, in().c_str(), out.c_str(), password(), nullptr,
                                 digest, otp, session, otpType);
    }

    // openssl cms -verify, checking the signingCertificateV2 hash for SHA-256.
    testkit::ProgramResult opensslVerify(const std::string& envelope, bool cades, const std::string& detached = "") {
        // The signer is trusted through the service's CA file, and the verified content goes to
        // openssl.out for comparison.
        std::vector<std::string> argv = {"openssl", "cms",
                                         "-verify", "-binary",
                                         "-inform", "DER",
                                         "-in",     envelope,
                                         "-CAfile", service().caPemPath(),
                                         "-out",    file("openssl.out")};
        // Callers pass cades as true only for SHA-256 envelopes.
        if (cades) argv.push_back("-cades");
        if (!detached.empty()) argv.insert(argv.end(), {"-content", detached});
        return testkit::runProgram(argv);
    }

    // Tolm_VerifyDocument's records, the content written to contentPath.
    std::vector<TOLM_SIGNER> verify(const std::string& envelope, int* count) {
        // Room for 50 signer records; count receives the call's result, which the tests read as
        // the number of signers.
        std::vector<TOLM_SIGNER> records(50);
        *count = Tolm_VerifyDocument(nullptr, envelope.c_str(), file("extracted.bin").c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 50, 0, records.data());
        return records;
    }

    // The recorded signing requests.
    std::vector<std::string> signRequests() {
        std::vector<std::string> bodies;
        // ":signop" matches both signop and signop2 requests, whatever the namespace prefix.
        for (const auto& r : service().requests())
            if (r.body.find(":signop") != std::string::npos) bodies.push_back(r.body);
        return bodies;
    }

    testkit::TempDir work_;
};

enum class Mode { Document, BigAttached, BigDetached };

// Each case signs after a service reset, so the recorded requests belong to that case alone. Where
// a case uses a session, the session is opened before the call and closed after it.
TEST_F(RemoteSigningTest, SignedEnvelopesVerify) {
    SKIP_WITHOUT_TEST_ROOT();
    struct Case {
        const char* name;
        Mode mode;
        const char* selector;  // RS-0003 has a 3072-bit key
        const char* certId;    // the id the signing request names
        int digest;
        bool session;
    };
    const Case cases[] = {
        {"SHA-256", Mode::Document, "RS-0001", "RS-0001", 1, false},
        {"SHA-1", Mode::Document, "RS-0001", "RS-0001", 0, false},
        {"SHA-256 in a session", Mode::Document, "X-0002", "RS-0002", 1, true},
        {"3072-bit key", Mode::Document, "RS-0003", "RS-0003", 1, false},
        {"3072-bit key, SHA-1 in a session", Mode::Document, "0003", "RS-0003", 0, true},
        {"large file, attached", Mode::BigAttached, "RS-0001", "RS-0001", 1, false},
        {"large file, attached in a session", Mode::BigAttached, "RS-0003", "RS-0003", 1, true},
        {"large file, detached", Mode::BigDetached, "RS-0002", "RS-0002", 1, false},
        {"large file, detached SHA-1 in a session", Mode::BigDetached, "RS-0001", "RS-0001", 0, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().reset();
        std::string session;
        if (c.session) {
            // WS_GetSession writes the session text into area through text. The session is then
            // kept out of the log like the other secrets.
            std::vector<char> area(kArea);
            char* text = area.data();
            ASSERT_EQ(WS_GetSession(url().c_str(), user(), password(), &text, kArea), 0);
            session = text;
            keepOutOfLog(session);
        }
        const char* sessionText = c.session ? session.c_str() : nullptr;
        const std::string out = file("signed" + std::to_string(n++) + ".p7m");
        // The big modes stream through Tolm_SignBigDocument, whose flag is 1 for detached output.
        if (c.mode == Mode::Document) {
            ASSERT_EQ(sign(out, c.selector, c.digest, sessionText, kOtp, "VIP"), TOLM_OK);
        } else {
            ASSERT_EQ(Tolm_SignBigDocument(user(), url().c_str(), c.selector, in().c_str(), out.c_str(), password(),
                                           c.mode == Mode::BigDetached ? 1 : 0, c.digest, kOtp, sessionText, "VIP"),
                      TOLM_OK);
        }

        const bool detached = c.mode == Mode::BigDetached;
        // A detached envelope carries no content, so openssl gets the input file as -content;
        // openssl.out must still equal the input.
        const auto result = opensslVerify(out, c.digest == 1, detached ? in() : "");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(testkit::readFile(file("openssl.out")), content());
        // Only attached envelopes are verified by the library here; it extracts their content to
        // extracted.bin.
        if (!detached) {
            int count = 0;
            const auto records = verify(out, &count);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(records[0].SignatureOk, 1);
            // The root is recognised only when SetUpTestSuite could write a signed root database.
            EXPECT_EQ(records[0].SignerCert.CertRootOk, testkit::rootdb::testAnchorAvailable() ? 1 : 0);
            EXPECT_EQ(testkit::readFile(file("extracted.bin")), content());
        }

        // The service received the raw digest of the signed attributes, not a DigestInfo.
        const auto bodies = signRequests();
        ASSERT_EQ(bodies.size(), 1u);
        // The first "<ns2:signop" must be the variant the case expects. The trailing space in
        // "<ns2:signop " keeps it from matching signop2, which a session call uses.
        EXPECT_EQ(bodies[0].find(c.session ? "<ns2:signop2 " : "<ns2:signop "), bodies[0].find("<ns2:signop"));
        auto envelope = loadEnvelope(out);
        ASSERT_TRUE(envelope);
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(envelope.get()), 0);
        // dataToSign is base64. Decoded, it must be 32 bytes for SHA-256 or 20 for SHA-1: the bare
        // hash with no DigestInfo around it.
        const std::string sent = unbase64(elementOf(bodies[0], "dataToSign"));
        EXPECT_EQ(sent.size(), c.digest == 1 ? 32u : 20u);
        EXPECT_EQ(sent, signedAttributesDigest(si, c.digest == 1 ? EVP_sha256() : EVP_sha1()));
        // The request names certId, which can differ from the selector: X-0002 and 0003 reach
        // RS-0002 and RS-0003.
        EXPECT_EQ(elementOf(bodies[0], "certID"), c.certId);
        // The OTP arrives escaped, followed by the fixed HSM type and the OTP type given to the
        // call.
        EXPECT_NE(
            bodies[0].find("<otpPwd>12&lt;&amp;&gt;34</otpPwd><typeHSM>cosign</typeHSM><typeOtpAuth>VIP</typeOtpAuth>"),
            std::string::npos);
        if (c.session) {
            std::vector<char> area(kArea);
            char* text = area.data();
            EXPECT_EQ(WS_CloseSession(url().c_str(), user(), password(), session.c_str(), &text, kArea), 0);
        }
    }
}

// Three signers on one document. RS-0001 signs, RS-0002 adds a second signature within a session,
// and RS-0003 counter-signs. The library must then report three good signatures, exactly one of
// them not top level.
TEST_F(RemoteSigningTest, ParallelAndCounterSignatures) {
    SKIP_WITHOUT_TEST_ROOT();
    const std::string first = file("first.p7m");
    const std::string second = file("second.p7m");
    const std::string third = file("third.p7m");
    ASSERT_EQ(sign(first, "RS-0001"), TOLM_OK);
    std::vector<char> area(kArea);
    char* text = area.data();
    ASSERT_EQ(WS_GetSession(url().c_str(), user(), password(), &text, kArea), 0);
    const std::string session = text;
    keepOutOfLog(session);
    // An empty OTP is used here, unlike the sign() default. The session makes this the signop2
    // request checked at the end.
    ASSERT_EQ(Tolm_ReSignDocument(user(), url().c_str(), "RS-0002", first.c_str(), second.c_str(), password(), nullptr,
                                  1, "", session.c_str(), nullptr),
              TOLM_OK);
    const auto both = opensslVerify(second, true);
    EXPECT_EQ(both.exitCode, 0) << both.output;
    std::vector<TOLM_SIGNER> records(50);
    ASSERT_EQ(Tolm_CounterSignDocument(user(), url().c_str(), "RS-0003", second.c_str(), third.c_str(), 0, 50,
                                       records.data(), 0, password(), nullptr, 1, "", nullptr, nullptr),
              TOLM_OK);
    int count = 0;
    const auto verified = verify(third, &count);
    ASSERT_EQ(count, 3);
    int counterSignatures = 0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(verified[i].SignatureOk, 1);
        // TopLevel 0 marks the counter-signature.
        counterSignatures += verified[i].TopLevel == 0;
    }
    EXPECT_EQ(counterSignatures, 1);
    // One signing request per signature, in call order.
    EXPECT_EQ(signRequests().size(), 3u);
    EXPECT_NE(signRequests()[1].find("<ns2:signop2 "), std::string::npos);
}

// For every service fault, no signing call may succeed or leave an output file. The big-document
// calls must also not leave extra threads running.
TEST_F(RemoteSigningTest, AnAnswerThatIsNoSignatureSignsNothing) {
    SKIP_WITHOUT_TEST_ROOT();
    const std::string good = file("good.p7m");
    ASSERT_EQ(sign(good, "RS-0001"), TOLM_OK);
    const char* faults[] = {"status-ko",     "status-lower",    "no-signdata", "empty-signdata", "bad-signdata",
                            "long-signdata", "wrong-signature", "no-return",   "bad-xml",        "http-500"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        const std::string out = file(std::string(fault) + ".p7m");
        // Only the signing request is bent; the certificate list comes first.
        service().reset();
        ASSERT_EQ(Tolm_SaveCertToFile(user(), url().c_str(), "RS-0001", password(), file("probe.der").c_str(), nullptr),
                  TOLM_OK);
        service().setFaults({fault});
        // These three faults break every exchange, the certificate list included, so only the
        // result is checked. For the other faults, exactly one signing request must have been
        // recorded.
        if (std::string(fault) == "no-return" || std::string(fault) == "bad-xml" || std::string(fault) == "http-500") {
            EXPECT_EQ(sign(out, "RS-0001"), TOLM_FAIL);  // the certificate list fails too
        } else {
            EXPECT_EQ(sign(out, "RS-0001"), TOLM_FAIL);
            EXPECT_EQ(signRequests().size(), 1u);
        }
        EXPECT_FALSE(testkit::fileExists(out));
        // Re-signing the good envelope must fail the same way, without creating out.
        EXPECT_EQ(Tolm_ReSignDocument(user(), url().c_str(), "RS-0002", good.c_str(), out.c_str(), password(), nullptr,
                                      1, "", nullptr, nullptr),
                  TOLM_FAIL);
        EXPECT_FALSE(testkit::fileExists(out));
        // The attached stream is written before the signature exists: nothing of it stays.
        for (int detached : {0, 1}) {
            // The thread count must match before and after, so a failed streaming call leaves no
            // thread behind.
            const size_t threads = testkit::threadCount();
            EXPECT_EQ(Tolm_SignBigDocument(user(), url().c_str(), "RS-0001", in().c_str(), out.c_str(), password(),
                                           detached, 1, "", nullptr, nullptr),
                      TOLM_FAIL);
            EXPECT_EQ(testkit::threadCount(), threads);
            EXPECT_FALSE(testkit::fileExists(out));
        }
    }
}

// Every case must fail before any signing request goes out. certificateList says whether the one
// request the service counts is the certificate list.
TEST_F(RemoteSigningTest, RefusedBeforeAnySignature) {
    SKIP_WITHOUT_TEST_ROOT();
    const std::string out = file("out.p7m");
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
        bool certificateList;  // the certificate list went out
    };
    const Case cases[] = {
        {"digest selector 2", [&] { return sign(out, "RS-0001", 2); }, TOLM_BAD_DIGEST, false},
        {"counter-signature, digest selector 2",
         [&] {
             std::vector<TOLM_SIGNER> records(50);
             return Tolm_CounterSignDocument(user(), url().c_str(), "RS-0001", in().c_str(), out.c_str(), 0, 50,
                                             records.data(), 0, password(), nullptr, 7, "", nullptr, nullptr);
         },
         TOLM_BAD_DIGEST, false},
        {"no OTP password", [&] { return sign(out, "RS-0001", 1, nullptr, nullptr); }, TOLM_FAIL, true},
        {"no such certificate", [&] { return sign(out, "RS-9999"); }, TOLM_FAIL, true},
        {"an id without a dash never matches", [&] { return sign(out, "RS0001"); }, TOLM_FAIL, true},
        {"wrong password",
         [&] {
             return Tolm_SignDocument(user(), url().c_str(), "RS-0001", in().c_str(), out.c_str(), "wrong", nullptr, 1,
                                      "", nullptr, nullptr);
         },
         TOLM_FAIL, true},
        {"an http URL",
         [&] {
             // This is the service's plain HTTP port; the call fails without any request being
             // counted.
             const std::string plain = "http://127.0.0.1:" + std::to_string(service().plainPort()) + "/RemoteSign";
             return Tolm_SignDocument(user(), plain.c_str(), "RS-0001", in().c_str(), out.c_str(), password(), nullptr,
                                      1, "", nullptr, nullptr);
         },
         TOLM_FAIL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().reset();
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_FALSE(testkit::fileExists(out));
        EXPECT_EQ(signRequests().size(), 0u);
        EXPECT_EQ(service().count(), c.certificateList ? 1 : 0);
    }

    // With db/root.cer replaced by the file at rootPemPath, signing fails before the service
    // counts any request.
    service().reset();
    testkit::writeFile(rootCer(), testkit::readFile(testkit::remote::RemoteService::rootPemPath()));
    EXPECT_EQ(sign(out, "RS-0001"), TOLM_FAIL);
    EXPECT_EQ(service().count(), 0);
    // Once stopped, signing reports TOLM_NOT_STARTED and fetching a certificate fails, and neither
    // call reaches the service. TearDown's stopEngine then has nothing left to stop.
    stopEngine();
    EXPECT_EQ(sign(out, "RS-0001"), TOLM_NOT_STARTED);
    EXPECT_EQ(Tolm_SaveCertToFile(user(), url().c_str(), "RS-0001", password(), out.c_str(), nullptr), TOLM_FAIL);
    EXPECT_EQ(service().count(), 0);
    EXPECT_FALSE(testkit::fileExists(out));
}

// The selector ABC-0002 fetches RS-0002's certificate in DER, in one request that carries the OTP
// type. An unknown id or a wrong password fails and writes no file.
TEST_F(RemoteSigningTest, SaveCertToFile) {
    SKIP_WITHOUT_TEST_ROOT();
    const std::string out = file("cert.der");
    ASSERT_EQ(Tolm_SaveCertToFile(user(), url().c_str(), "ABC-0002", password(), out.c_str(), "VIP"), TOLM_OK);
    EXPECT_EQ(testkit::readFile(out), service().certificate("RS-0002").certDer());
    const auto sent = service().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("<typeOtpAuth>VIP</typeOtpAuth>"), std::string::npos);
    const std::string none = file("none.der");
    EXPECT_EQ(Tolm_SaveCertToFile(user(), url().c_str(), "RS-0009", password(), none.c_str(), nullptr), TOLM_FAIL);
    EXPECT_EQ(Tolm_SaveCertToFile(user(), url().c_str(), "RS-0001", "wrong", none.c_str(), nullptr), TOLM_FAIL);
    EXPECT_FALSE(testkit::fileExists(none));
}

// The test account as the signing exports read it, without session and
// with the default OTP type; otp NULL: no OTP password.
halvard::token::KeySource accountSource(const std::string& url, const char* otp) {
    // The account is converted to a KeySource on return. otp NULL leaves otpPassword unset, while
    // "" sets an empty one; buildTokenKey refuses the first and accepts the second.
    halvard::token::RemoteAccount account;
    account.url = url;
    account.user = testkit::remote::RemoteService::account().user;
    account.password = halvard::Secret(testkit::remote::RemoteService::account().password.c_str());
    if (otp != nullptr) account.otpPassword = halvard::Secret(otp);
    account.otpType = halvard::remote::kDefaultOtpType;
    return account;
}

// The remote key itself, driven the way OpenSSL drives it.
class RemoteKeyTest : public RemoteSigningTest {
protected:
    // cert_ keeps the credential, so tests can sign locally with cert_.key() to get the expected
    // answer. The key is built with an empty OTP.
    halvard::PKeyPtr key(const char* id, int digest = 1) {
        cert_ = service().certificate(id);
        return halvard::token::buildTokenKey(accountSource(url(), ""), id, cert_.cert(), digest);
    }
    testkit::Credential cert_;
};

// Prepends a fixed prefix chosen by the digest's length: 32-byte digests take sha256 and all
// others take sha1. The prefixes are 19 and 15 bytes long, so a SHA-256 DigestInfo is 51 bytes.
std::string digestInfo(const std::string& digest) {
    static const std::string sha256 = testkit::der::fromHex("3031300d060960864801650304020105000420");
    static const std::string sha1 = testkit::der::fromHex("3021300906052b0e03021a05000414");
    return (digest.size() == 32 ? sha256 : sha1) + digest;
}

int privateEncrypt(EVP_PKEY* key, const std::string& input, std::string* out, int padding = RSA_PKCS1_PADDING) {
    // out is sized to the modulus; the result is RSA_private_encrypt's own, the signature length
    // or -1.
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(key));
    out->assign(static_cast<size_t>(RSA_size(rsa)), '\0');
    return RSA_private_encrypt(static_cast<int>(input.size()), reinterpret_cast<const unsigned char*>(input.data()),
                               reinterpret_cast<unsigned char*>(out->data()), rsa, padding);
}

// digestOfDigestInfo accepts only the exact prefix for the selected digest, followed by a digest
// of its full length, and hands back that digest.
TEST(RemoteKeyDigest, OnlyTheDigestInfoOfTheSelectedDigest) {
    const std::string d20(20, '\x11'), d32(32, '\x22');
    struct Case {
        const char* name;
        std::string input;
        int selector;
        std::string digest;  // "" refused
    };
    std::string badPrefix = digestInfo(d32);
    // Flips one bit inside the prefix and leaves the length right.
    badPrefix[5] ^= 1;
    const Case cases[] = {
        {"SHA-1", digestInfo(d20), 0, d20},
        {"SHA-256", digestInfo(d32), 1, d32},
        {"SHA-256 DigestInfo, SHA-1 selected", digestInfo(d32), 0, ""},
        {"SHA-1 DigestInfo, SHA-256 selected", digestInfo(d20), 1, ""},
        {"raw digest", d32, 1, ""},
        {"one byte short", digestInfo(d32).substr(0, 50), 1, ""},
        {"one byte more", digestInfo(d32) + "x", 1, ""},
        {"other prefix", badPrefix, 1, ""},
        {"selector 2", digestInfo(d32), 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char* digest = nullptr;
        size_t length = 0;
        const bool ok =
            halvard::token::digestOfDigestInfo(reinterpret_cast<const unsigned char*>(c.input.data()),
                                               static_cast<int>(c.input.size()), c.selector, &digest, &length);
        EXPECT_EQ(ok, !c.digest.empty());
        if (ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(digest), length), c.digest);
        }
    }
}

// The remote key must return full-length signatures even when the service drops a leading zero,
// and must reject a wrong signature. Anything other than a matching DigestInfo with PKCS#1 padding
// must never reach the service.
TEST_F(RemoteKeyTest, ShortAnswersArePaddedAndEveryAnswerIsChecked) {
    SKIP_WITHOUT_TEST_ROOT();
    halvard::PKeyPtr remote = key("RS-0001");
    ASSERT_TRUE(remote);
    // The service is reset after the key is built, so request counts start here.
    service().reset();
    // A digest whose signature begins with a zero byte, which a service may drop.
    std::string digest(32, '\0');
    std::string expected;
    // Writes i into the digest's first bytes and signs locally until a signature starts with a
    // zero byte. 100000 tries bound the search, and the assertion after the loop fails the test if
    // none did.
    for (int i = 0; i < 100000; ++i) {
        memcpy(digest.data(), &i, sizeof i);
        ASSERT_GT(privateEncrypt(cert_.key(), digestInfo(digest), &expected), 0);
        if (expected[0] == '\0') break;
    }
    ASSERT_EQ(expected[0], '\0');
    // With no fault and with strip-zero alike, the answer must be the full RSA_size bytes, equal
    // to the local signature. Each pass sends one request.
    for (const char* fault : {"", "strip-zero"}) {
        SCOPED_TRACE(fault);
        service().setFaults({fault});
        std::string got;
        EXPECT_EQ(privateEncrypt(remote.get(), digestInfo(digest), &got), RSA_size(EVP_PKEY_get0_RSA(remote.get())));
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(signRequests().size(), 2u);

    // A wrong signature makes the call fail even though its request went out; it is the third
    // request counted.
    service().setFaults({"wrong-signature"});
    std::string got;
    EXPECT_EQ(privateEncrypt(remote.get(), digestInfo(digest), &got), -1);
    // What is not a DigestInfo of the key's digest never goes out.
    service().setFaults({});
    EXPECT_EQ(privateEncrypt(remote.get(), digestInfo(std::string(20, 'x')), &got), -1);
    EXPECT_EQ(privateEncrypt(remote.get(), digest, &got), -1);
    EXPECT_EQ(privateEncrypt(remote.get(), std::string(256, '\0'), &got, RSA_NO_PADDING), -1);
    EXPECT_EQ(privateEncrypt(remote.get(), digestInfo(digest), &got, RSA_PKCS1_OAEP_PADDING), -1);
    EXPECT_EQ(signRequests().size(), 3u);

    // A remote key cannot decrypt.
    std::string plain(256, '\0');
    // Decrypting is refused too, with no request sent.
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(remote.get()));
    EXPECT_EQ(RSA_private_decrypt(256, reinterpret_cast<const unsigned char*>(expected.data()),
                                  reinterpret_cast<unsigned char*>(plain.data()), rsa, RSA_PKCS1_PADDING),
              -1);
    EXPECT_EQ(signRequests().size(), 3u);
    // The refusals leave OpenSSL errors queued; clearing them keeps them out of later OpenSSL
    // calls on this thread.
    ERR_clear_error();
}

// No key is built without an OTP password (NULL, not "") or without a certificate, and building a
// key contacts no service.
TEST_F(RemoteKeyTest, TheKeyNeedsAnOtpPasswordAndACertificate) {
    SKIP_WITHOUT_TEST_ROOT();
    const testkit::Credential c = service().certificate("RS-0001");
    EXPECT_FALSE(halvard::token::buildTokenKey(accountSource(url(), nullptr), "RS-0001", c.cert(), 1));
    EXPECT_FALSE(halvard::token::buildTokenKey(accountSource(url(), ""), "RS-0001", nullptr, 1));
    EXPECT_TRUE(halvard::token::buildTokenKey(accountSource(url(), ""), "RS-0001", c.cert(), 1));
    EXPECT_EQ(service().count(), 0);
}

}  // namespace
