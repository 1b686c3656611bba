// Tolm_SignDocument with SoftHSM2 cards: envelopes checked by openssl cms and
// by our verifier, the exact attributes, the order of the first checks,
// paths, failed writes and a card that fails mid-signature.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "envelope_kit.h"
#include "signing_fixture.h"
#include "write_limit.h"

namespace signingtest {
namespace {

namespace der = testkit::der;
namespace kit = testkit::envelope;

// The explicit length of 24 covers the 23 written bytes and the literal's closing NUL, so the
// content keeps the CR LF, two NULs and a 0xff byte that a plain char* constructor would cut at
// the first NUL; with the 5000 'x' bytes the input is 5024 bytes long.
const std::string kContent = std::string("Contratto di prova\r\n\0\x01\xff", 24) + std::string(5000, 'x');

// Sorted so that a test can compare the whole listing with a fixed list; this is how the tests
// prove that no stray or temporary file was left next to the output.
std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The final argument 1 asks for the dotted numeric form, so the tests compare OIDs and not short
// names; an OID longer than the 80-byte buffer would come back truncated.
std::string objectText(const ASN1_OBJECT* object) {
    char text[80];
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// Keeps the order the attributes have in the encoded set, so comparing with a list checks their
// order as well as their types.
std::vector<std::string> signedAttributeTypes(PKCS7_SIGNER_INFO* info) {
    std::vector<std::string> types;
    for (int i = 0; i < X509at_get_attr_count(info->auth_attr); ++i)
        types.push_back(objectText(X509_ATTRIBUTE_get0_object(X509at_get_attr(info->auth_attr, i))));
    return types;
}

// The signingCertificateV2 value as it must be: one ESSCertIDv2 with the
// SHA-256 AlgorithmIdentifier (NULL parameters), the certificate's SHA-256
// and issuer (directoryName) and serial; no policies.
std::string expectedSigningCertificate(const Credential& identity) {
    unsigned char hash[32];
    unsigned int length = 0;
    X509_digest(identity.cert(), EVP_sha256(), hash, &length);
    unsigned char* name = nullptr;
    int nameLength = i2d_X509_NAME(X509_get_issuer_name(identity.cert()), &name);
    std::string issuer(reinterpret_cast<char*>(name), static_cast<size_t>(nameLength));
    OPENSSL_free(name);
    unsigned char* serial = nullptr;
    int serialLength = i2d_ASN1_INTEGER(X509_get0_serialNumber(identity.cert()), &serial);
    std::string serialDer(reinterpret_cast<char*>(serial), static_cast<size_t>(serialLength));
    OPENSSL_free(serial);
    // SHA-256 AlgorithmIdentifier, with the explicit NULL (05 00) written as parameters.
    const std::string algorithm = der::seq(der::oid("2.16.840.1.101.3.4.2.1") + der::fromHex("0500"));
    // The issuer's DER goes inside a [4] tag (0xA4, directoryName) in a GeneralNames SEQUENCE,
    // followed by the serial's INTEGER, giving IssuerSerial.
    const std::string issuerSerial = der::seq(der::seq(der::tlv(0xA4, issuer)) + serialDer);
    const std::string id =
        der::seq(algorithm + der::octets(std::string(reinterpret_cast<char*>(hash), length)) + issuerSerial);
    // The inner SEQUENCE is the certs list with its single ESSCertIDv2; the outer one is
    // SigningCertificateV2 with no policies field.
    return der::seq(der::seq(id));
}

// Gives the stored encoding of a SEQUENCE-typed attribute value, which is compared whole with
// expectedSigningCertificate. A missing attribute or a value of any other type gives "", so the
// comparison fails instead of crashing.
std::string attributeValue(PKCS7_SIGNER_INFO* info, int nid) {
    ASN1_TYPE* value = PKCS7_get_signed_attribute(info, nid);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE) return "";
    return std::string(reinterpret_cast<const char*>(value->value.sequence->data),
                       static_cast<size_t>(value->value.sequence->length));
}

class SignDocumentTest : public SigningTest {};

// digest is the selector passed to the engine: 0 gives SHA-1 and 1 gives SHA-256, as the case
// names and the OIDs checked below show.
struct SignCase {
    const char* name;
    const CardKey* key;
    int digest;
};

TEST_F(SignDocumentTest, EnvelopesVerifyWithOpensslAndOurVerifier) {
    const SignCase cases[] = {
        {"2048 SHA-1", &world.rsa2048, 0},
        {"2048 SHA-256", &world.rsa2048, 1},
        {"4096 SHA-1", &world.rsa4096, 0},
        {"4096 SHA-256", &world.rsa4096, 1},
        {"key id and PIN holding '/'", &world.slashKey, 1},
    };
    start();
    const std::string input = file("contratto.pdf", kContent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index (&c - cases) names the output, so the five cases write out0.p7m to
        // out4.p7m and none overwrites another.
        const std::string output = dir.file("out" + std::to_string(&c - cases) + ".p7m");
        ASSERT_EQ(sign(Call(c.key, input, output, c.digest)), TOLM_OK);

        const std::string content = dir.file("content");
        // The strict CAdES check is asked for only with SHA-256. The extracted content is compared
        // byte for byte, NULs included.
        auto checked = opensslVerify(output, c.digest == 1, content);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_EQ(testkit::readFile(content), kContent);
        if (c.digest == 0) {
            // -cades wants signingCertificateV2, which SHA-1 envelopes lack.
            auto cades = opensslVerify(output, true);
            EXPECT_NE(cades.exitCode, 0) << cades.output;
        }

        // The envelope has a single signer, so records[0] is that signer.
        Verified ours = verifyDocument(output);
        ASSERT_EQ(ours.result, 1);
        EXPECT_EQ(ours.records[0].SignatureOk, 1);
        EXPECT_EQ(ours.records[0].CertFound, 1);
        EXPECT_EQ(ours.content, kContent);
    }
}

TEST_F(SignDocumentTest, SignedAttributesAndAlgorithmsAreExact) {
    struct Case {
        int digest;
        std::vector<std::string> attributes;
        const char* digestOid;
        const char* signatureOid;
    };
    // The expected order is contentType, signingTime, messageDigest, then signingCertificateV2 for
    // SHA-256 only. The digest OIDs are SHA-1 and SHA-256, and the signature OIDs sha1WithRSA and
    // sha256WithRSA.
    const Case cases[] = {
        {0,
         {"1.2.840.113549.1.9.3", "1.2.840.113549.1.9.5", "1.2.840.113549.1.9.4"},
         "1.3.14.3.2.26",
         "1.2.840.113549.1.1.5"},
        {1,
         {"1.2.840.113549.1.9.3", "1.2.840.113549.1.9.5", "1.2.840.113549.1.9.4", "1.2.840.113549.1.9.16.2.47"},
         "2.16.840.1.101.3.4.2.1",
         "1.2.840.113549.1.1.11"},
    };
    start();
    const std::string input = file("in.txt", kContent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        const std::string output = dir.file("out" + std::to_string(c.digest) + ".p7m");
        ASSERT_EQ(sign(Call(&world.rsa2048, input, output, c.digest)), TOLM_OK);
        auto envelope = readEnvelope(output);
        auto infos = kit::signerInfos(envelope.get());
        ASSERT_EQ(infos.size(), 1u);
        PKCS7_SIGNER_INFO* info = infos[0];
        // Version 1 goes with a signer named by issuer and serial.
        EXPECT_EQ(ASN1_INTEGER_get(info->version), 1);
        EXPECT_EQ(signedAttributeTypes(info), c.attributes);
        EXPECT_EQ(objectText(info->digest_alg->algorithm), c.digestOid);
        EXPECT_EQ(info->digest_alg->parameter->type, V_ASN1_NULL);
        EXPECT_EQ(objectText(info->digest_enc_alg->algorithm), c.signatureOid);
        // Checked first because the parameter is dereferenced on the next line.
        ASSERT_NE(info->digest_enc_alg->parameter, nullptr);
        EXPECT_EQ(info->digest_enc_alg->parameter->type, V_ASN1_NULL);
        // X509at_get_attr_count gives -1 for an absent set and 0 for an empty one; both pass, so
        // the check requires only that no unsigned attribute is present.
        EXPECT_LE(X509at_get_attr_count(info->unauth_attr), 0);
        // The signer's certificate must be carried exactly once.
        EXPECT_EQ(certificateCount(envelope.get(), world.rsa2048.identity), 1);
        if (c.digest == 1) {
            EXPECT_EQ(attributeValue(info, NID_id_smime_aa_signingCertificateV2),
                      expectedSigningCertificate(world.rsa2048.identity));
        }
    }
}

TEST_F(SignDocumentTest, CardLoginComesBeforeTheDigestSelector) {
    struct Case {
        const char* name;
        bool startEngine;
        std::string pin;
        int digest;
        std::string tokenIndex;
        std::string keyId;
        int expected;
    };
    const std::string pin = world.card.pin;
    // Pairs of cases with the same bad selector (2) but a wrong or right PIN show that the PIN is
    // checked first. With one token in the list, index "1" is past its end and "-1" is before it,
    // and both are reported as a refused login. An unknown key id passes the login and gives plain
    // TOLM_FAIL. An engine that was never started wins over everything, even a URL in place of the
    // index.
    const Case cases[] = {
        {"wrong PIN, selector 2", true, "00000000", 2, "0", "01", TOLM_LOGIN_REFUSED},
        {"right PIN, selector 2", true, pin, 2, "0", "01", TOLM_BAD_DIGEST},
        {"right PIN, selector -1", true, pin, -1, "0", "01", TOLM_BAD_DIGEST},
        {"wrong PIN, selector 1", true, "00000000", 1, "0", "01", TOLM_LOGIN_REFUSED},
        {"token index past the table", true, pin, 1, "1", "01", TOLM_LOGIN_REFUSED},
        {"negative token index", true, pin, 1, "-1", "01", TOLM_LOGIN_REFUSED},
        {"no such key id", true, pin, 1, "0", "99", TOLM_FAIL},
        {"not started", false, pin, 2, "0", "01", TOLM_NOT_STARTED},
        {"remote-signing service, not started", false, pin, 2, "https://127.0.0.1:9/firma", "01", TOLM_NOT_STARTED},
    };
    const std::string input = file("in.txt", kContent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startIf(c.startEngine);
        // A copy, so that changing keyId never touches the shared key of the world.
        CardKey key = world.rsa2048;
        key.keyId = c.keyId;
        const std::string output = dir.file("out.p7m");
        Call call(&key, input, output, c.digest);
        call.pin = c.pin;
        call.tokenIndex = c.tokenIndex;
        EXPECT_EQ(sign(call), c.expected);
        // Whatever the error, nothing may be written.
        EXPECT_FALSE(testkit::fileExists(output));
    }
}

TEST_F(SignDocumentTest, PathsThatCannotWork) {
    start();
    const std::string input = file("in.txt", kContent);
    mkdir(dir.file("folder").c_str(), 0700);
    // The hard link gives the output the input's inode under another name.
    ASSERT_EQ(link(input.c_str(), dir.file("hard-link.txt").c_str()), 0);
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"missing input", dir.file("missing.txt"), dir.file("out.p7m")},
        {"input is a folder (reads fail)", dir.file("folder"), dir.file("out.p7m")},
        {"output in a missing folder", input, dir.file("nowhere/out.p7m")},
        {"output is the input under another name", input, dir.path() + "/./in.txt"},
        {"output is a hard link of the input", input, dir.file("hard-link.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(Call(&world.rsa2048, c.input, c.output, 1)), TOLM_FAIL);
        // The input must survive each refused case unchanged.
        EXPECT_EQ(testkit::readFile(input), kContent);
    }
    // Only the folder, the link, the input and the token list written by start() remain: no
    // out.p7m and no temporary file.
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"folder", "hard-link.txt", "in.txt", "root"}));
}

TEST_F(SignDocumentTest, EmptyFileSigns) {
    start();
    const std::string output = dir.file("empty.p7m");
    // An input of no bytes must still give an envelope that passes the CAdES check.
    ASSERT_EQ(sign(Call(&world.rsa2048, file("empty.txt"), output, 1)), TOLM_OK);
    auto checked = opensslVerify(output, true);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

TEST_F(SignDocumentTest, FailedWriteLeavesNoOutputAndTheOldFileAsItWas) {
    start();
    const std::string input = file("in.txt", std::string(64 * 1024, 'z'));
    const std::string output = file("out.p7m", "old envelope");
    {
        // The 64 KiB input cannot be written inside a 16 KiB limit, so the write fails part way.
        // The limit lasts only for this block, which lets the retry below run without it.
        WriteLimit limit(16 * 1024);
        EXPECT_EQ(sign(Call(&world.rsa2048, input, output, 1)), TOLM_FAIL);
    }
    EXPECT_EQ(testkit::readFile(output), "old envelope");
    // Neither a partial envelope nor a temporary file may remain.
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"in.txt", "out.p7m", "root"}));
    // And once the disk has room again, the same call writes it.
    EXPECT_EQ(sign(Call(&world.rsa2048, input, output, 1)), TOLM_OK);
    EXPECT_EQ(opensslVerify(output, true).exitCode, 0);
}

TEST_F(SignDocumentTest, OutputTakesTheModeOfAPlainCreate) {
    start();
    // A plain create asks for 0666; masked by 027 this gives 0640, which the test requires instead
    // of some fixed mode.
    const mode_t saved = umask(027);
    const std::string output = dir.file("out.p7m");
    int result = sign(Call(&world.rsa2048, file("in.txt", kContent), output, 1));
    // The umask is restored before any assertion can return early, so a failure cannot leak the
    // mask into later tests.
    umask(saved);
    ASSERT_EQ(result, TOLM_OK);
    struct stat info;
    ASSERT_EQ(stat(output.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(SignDocumentTest, CardThatFailsMidSignatureLeavesNoOutputAndNoSession) {
    struct Case {
        const char* name;
        const char* function;
        CK_RV rv;
        unsigned long after;
        int expected;
    };
    // after is the number of calls that pass before the fault hits: 1 lets the PIN check's C_Login
    // pass and fails the signature's own login, and 2 fails the third C_GetAttributeValue.
    const Case cases[] = {
        {"no fault", nullptr, CKR_OK, 0, TOLM_OK},
        {"C_Sign fails", "C_Sign", CKR_DEVICE_ERROR, 0, TOLM_FAIL},
        {"card removed at the signature", "C_Sign", CKR_DEVICE_REMOVED, 0, TOLM_FAIL},
        {"C_SignInit refused", "C_SignInit", CKR_KEY_TYPE_INCONSISTENT, 0, TOLM_FAIL},
        // The first login is the PIN check, the second the signature's own.
        {"login already in force at the signature", "C_Login", CKR_USER_ALREADY_LOGGED_IN, 1, TOLM_FAIL},
        {"PIN locked at the signature", "C_Login", CKR_PIN_LOCKED, 1, TOLM_FAIL},
        {"public key unreadable", "C_GetAttributeValue", CKR_DEVICE_ERROR, 2, TOLM_FAIL},
    };
    const std::string input = file("in.txt", kContent);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own module name (carta0, carta1, ...), so no counters carry over from
        // an earlier case.
        auto fault = faultModule(std::string("carta") + std::to_string(&c - cases));
        start(&fault);
        if (c.function != nullptr) fault.failWith(c.function, c.rv, c.after);
        const std::string output = dir.file("out.p7m");
        EXPECT_EQ(sign(Call(&world.rsa2048, input, output, 1)), c.expected);
        // The output exists exactly when the call succeeded.
        EXPECT_EQ(testkit::fileExists(output), c.expected == TOLM_OK);
        auto counters = fault.counters();
        // Sessions are closed and slots logged out even after a fault in the middle of the
        // signature.
        EXPECT_EQ(counters.openSessions, 0u);
        EXPECT_EQ(counters.loggedInSlots, 0u);
        if (c.function == nullptr) {
            EXPECT_EQ(fault.calls("C_Sign"), 1u);  // no length query: the key's modulus says it
            EXPECT_EQ(opensslVerify(output, true).exitCode, 0);
        }
        // The engine is stopped and the output removed so that the next case starts with a fresh
        // module and no file.
        stop();
        remove(output.c_str());
    }
}

// Counted by the test module in front of SoftHSM2: every signing export
// finds its card's objects in one signing session besides the PIN check's,
// with one login in each and no slot or token look-up of its own.
TEST_F(SignDocumentTest, OneSignatureOpensTwoSessionsAndLogsInTwice) {
    // The envelope is made once with plain SoftHSM so that the re-signing and counter-signing
    // cases have an input; their counts are taken from the fault module only.
    const std::string input = file("in.txt", kContent);
    const std::string envelope = dir.file("signed.p7m");
    start();
    ASSERT_EQ(sign(Call(&world.rsa2048, input, envelope, 1)), TOLM_OK);
    stop();
    struct Case {
        const char* name;
        std::function<int(const std::string& output)> run;
    };
    const Case cases[] = {
        {"Tolm_SignDocument", [&](const std::string& output) { return sign(Call(&world.rsa2048, input, output, 1)); }},
        {"Tolm_SignBigDocument detached",
         [&](const std::string& output) {
             // The two Tolm_SignBigDocument cases differ only in the argument after the PIN: 1 for
             // detached, 0 for attached.
             return Tolm_SignBigDocument(world.rsa2048.slot.c_str(), "0", world.rsa2048.keyId.c_str(), input.c_str(),
                                         output.c_str(), world.card.pin.c_str(), 1, 1, nullptr, nullptr, nullptr);
         }},
        {"Tolm_SignBigDocument attached",
         [&](const std::string& output) {
             return Tolm_SignBigDocument(world.rsa2048.slot.c_str(), "0", world.rsa2048.keyId.c_str(), input.c_str(),
                                         output.c_str(), world.card.pin.c_str(), 0, 1, nullptr, nullptr, nullptr);
         }},
        {"Tolm_ReSignDocument",
         [&](const std::string& output) { return resign(Call(&world.second, envelope, output, 1)); }},
        {"Tolm_CounterSignDocument",
         [&](const std::string& output) { return counterSign(Call(&world.second, envelope, output, 1), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fault = faultModule(std::string("spia") + std::to_string(&c - cases));
        start(&fault);
        const std::string output = dir.file("out.p7m");
        ASSERT_EQ(c.run(output), TOLM_OK);
        const auto counters = fault.counters();
        EXPECT_EQ(counters.sessionsOpened, 2u);
        EXPECT_EQ(counters.loginCalls, 2u);
        EXPECT_EQ(counters.openSessions, 0u);
        EXPECT_EQ(counters.loggedInSlots, 0u);
        EXPECT_EQ(fault.calls("C_GetSlotList"), 0u);
        EXPECT_EQ(fault.calls("C_GetTokenInfo"), 0u);
        // The certificate, the public and the private key: one search each.
        EXPECT_EQ(fault.calls("C_FindObjectsInit"), 3u);
        EXPECT_EQ(fault.calls("C_Sign"), 1u);
        stop();
        remove(output.c_str());
    }
}

}  // namespace
}  // namespace signingtest
