// Public key export and certificate requests of the older token layer: the
// token signs, and openssl reads the requests on its own (signature, public
// key, subject order and string types, keyUsage, signature algorithm).
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED  // EVP_PKEY_get0_RSA: the key's RSA_METHOD road
#endif
#include <openssl/err.h>
#include <openssl/pem.h>

#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "legacy_fixture.h"
#include "run_program.h"
#include "token/legacy_request.h"

namespace legacytest {
namespace {

namespace legacy = halvard::token::legacy;

// A text answer of P11_GetPubKey or P11_GetCSR, released unless it is the
// constant empty text.
std::string textOf(char* text) {
    // Copies before releasing, since the buffer is freed next; an empty copy is taken to be the
    // layer's single constant empty text (a null id and an unknown id return the same pointer
    // below), so only non-empty answers go to BASE_free.
    std::string copy(text);
    if (!copy.empty()) BASE_free(text);
    return copy;
}

// Parses a PEM public key into an owned key, used to check that the exported AUTH0 key verifies a
// signature from P11_SignData; text that does not parse gives an empty pointer.
halvard::PKeyPtr publicKeyOf(const std::string& pem) {
    halvard::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return halvard::PKeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

// (attribute, string type, value) of each subject entry, in order, as
// openssl asn1parse shows the request.
using Entry = std::tuple<std::string, std::string, std::string>;
// Runs openssl asn1parse on the request file and pairs each OBJECT line with the string line
// directly after it: "prim: OBJECT :countryName" followed by "prim: PRINTABLESTRING :IT" yields
// (countryName, PRINTABLESTRING, IT). An object followed by anything else, such as the signature
// algorithm or the extension, gives no entry.
std::vector<Entry> subjectOf(const std::string& file) {
    const std::string dump = testkit::runProgramOrThrow({"openssl", "asn1parse", "-in", file});
    static const std::regex object(R"(prim: OBJECT +:(\S+))");
    // (.*) keeps the rest of the line, so a value with spaces such as the commonName stays whole.
    static const std::regex text(R"(prim: (PRINTABLESTRING|UTF8STRING|IA5STRING|T61STRING|BMPSTRING) +:(.*))");
    std::vector<Entry> entries;
    std::istringstream lines(dump);
    std::string line;
    std::string field;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, object)) {
            field = match[1];
        } else if (!field.empty() && std::regex_search(line, match, text)) {
            entries.emplace_back(field, match[1], match[2]);
            field.clear();
        } else {
            // Any other line drops the pending attribute, so an object whose value is not one of
            // the listed string types produces no entry.
            field.clear();
        }
    }
    return entries;
}

// Each test gets a fresh 1024-bit RSA key to import as FP110; its 128-byte modulus is the size the
// buffers and the RSA_size check rely on.
class LegacyRequestTest : public LegacyTest {
protected:
    LegacyRequestTest() : imported(newRsaKey(1024)) {}
    halvard::PKeyPtr imported;
};

TEST_F(LegacyRequestTest, RequestsVerifyAfterANewLogin) {
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(textOf(P11_GetPubKey("DS0")), "");  // no session
    ASSERT_EQ(loginA(), 0);
    // Key choice 0 creates DS0 and choice 1 creates AUTH0; the answer text is the new key's id.
    ASSERT_EQ(textOf(P11_GenerateKey_v2(0, 2048)), "DS0");
    ASSERT_EQ(textOf(P11_GenerateKey_v2(1, 1024)), "AUTH0");
    ASSERT_EQ(P11_LoadKey(3, pkcs8Pem(imported.get()).c_str(), publicPem(imported.get()).c_str()), 0);
    // Closing and logging in again means the keys below must be found on the token, not in
    // anything the first session kept.
    ASSERT_EQ(P11_CloseSession(), 0);
    ASSERT_EQ(loginA(), 0);

    SCOPED_TRACE("public keys");
    EXPECT_EQ(textOf(P11_GetPubKey("FP110")), publicPem(imported.get()));
    char* unknown = P11_GetPubKey("DS9");
    EXPECT_STREQ(unknown, "");
    // Pointer equality: a null id, an unknown id and a request for an unknown id all return the
    // same empty buffer, which is why textOf never frees an empty answer.
    EXPECT_EQ(P11_GetPubKey(nullptr), unknown);  // one constant text
    EXPECT_EQ(P11_GetCSR("DS9", 2, "a", "b", "c", "d", "e", "f"), unknown);

    struct Row {
        const char* name;
        const char* id;
        int digest;
        legacy::RequestSubject subject;
        std::vector<Entry> entries;
        const char* keyUsage;
        const char* algorithm;
    };
    // countryName, commonName and dnQualifier appear in every row, even when all six inputs are
    // NULL, so their values do not come from the subject passed in.
    const Entry c{"countryName", "PRINTABLESTRING", "IT"};
    const Entry o{"organizationName", "UTF8STRING", "Ente"};
    const Entry ou{"organizationalUnitName", "UTF8STRING", "Ufficio"};
    const Entry cn{"commonName", "UTF8STRING", "Richiesta Generata Da WQ"};
    const Entry serial{"serialNumber", "PRINTABLESTRING", "TINIT-RSSMRA80A01H501U"};
    const Entry gn{"givenName", "UTF8STRING", "Mario"};
    const Entry sn{"surname", "UTF8STRING", "Rossi"};
    const Entry dnq{"dnQualifier", "PRINTABLESTRING", "XXXXXX"};
    const Entry title{"title", "UTF8STRING", "Dottore"};
    // Fields in the order P11_GetCSR takes them below: given name, surname, organisation, unit,
    // serial number, title.
    const legacy::RequestSubject full{"Mario", "Rossi", "Ente", "Ufficio", "TINIT-RSSMRA80A01H501U", "Dottore"};
    // The whole extension, up to what follows it.
    const char* nonRepudiation = "X509v3 Key Usage: critical Non Repudiation Signature Algorithm:";
    // DS0 requests get Non Repudiation, AUTH0 and FP110 requests get Digital Signature with Key
    // Encipherment; both texts are matched after whitespace is collapsed.
    const char* signing = "X509v3 Key Usage: critical Digital Signature, Key Encipherment Signature Algorithm:";
    // Digest choice 2 gives sha256WithRSAEncryption and choices 0, 1 and 3 give
    // sha1WithRSAEncryption; a NULL subject value drops only its own entry, and the FP110 row
    // expects no serialNumber entry at all.
    const Row rows[] = {
        {"D, SHA-256, every entry",
         "DS0",
         2,
         full,
         {c, o, ou, cn, serial, gn, sn, dnq, title},
         nonRepudiation,
         "sha256WithRSAEncryption"},
        {"A, choice 1", "AUTH0", 1, full, {c, o, ou, cn, serial, gn, sn, dnq, title}, signing, "sha1WithRSAEncryption"},
        {"D, choice 0, no given name or title",
         "DS0",
         0,
         {nullptr, "Rossi", "Ente", "Ufficio", "TINIT-X", nullptr},
         {c, o, ou, cn, {"serialNumber", "PRINTABLESTRING", "TINIT-X"}, sn, dnq},
         nonRepudiation,
         "sha1WithRSAEncryption"},
        {"F, choice 3, a serial number OpenSSL refuses, no O or OU",
         "FP110",
         3,
         {"Mario", "Rossi", nullptr, nullptr, "IT@1", "Dottore"},
         {c, cn, gn, sn, dnq, title},
         signing,
         "sha1WithRSAEncryption"},
        {"every entry NULL",
         "AUTH0",
         2,
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
         {c, cn, dnq},
         signing,
         "sha256WithRSAEncryption"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const legacy::RequestSubject& s = row.subject;
        const std::string request = textOf(
            P11_GetCSR(row.id, row.digest, s.givenName, s.surname, s.organisation, s.unit, s.serialNumber, s.title));
        // rfind from position 0 only matches at the start, so the PEM header must open the answer.
        ASSERT_EQ(request.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u) << request;
        const std::string file = dir.file("richiesta.pem");
        testkit::writeFile(file, request);
        // runProgram rather than runProgramOrThrow, so a failed verification is reported with
        // openssl's output instead of ending the test.
        const testkit::ProgramResult verified =
            testkit::runProgram({"openssl", "req", "-in", file, "-noout", "-verify"});
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
        EXPECT_NE(verified.output.find("verify OK"), std::string::npos) << verified.output;
        // The request carries the public key exported for the same id, so the token signed it with
        // that id's key.
        EXPECT_EQ(testkit::runProgramOrThrow({"openssl", "req", "-in", file, "-noout", "-pubkey"}),
                  textOf(P11_GetPubKey(row.id)));
        EXPECT_EQ(subjectOf(file), row.entries);
        const std::string text = std::regex_replace(
            testkit::runProgramOrThrow({"openssl", "req", "-in", file, "-noout", "-text"}), std::regex(R"(\s+)"), " ");
        EXPECT_NE(text.find(row.keyUsage), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Signature Algorithm: ") + row.algorithm), std::string::npos) << text;
        EXPECT_NE(text.find("Version: 1 (0x0)"), std::string::npos) << text;
    }

    SCOPED_TRACE("the request's key is the current key");
    // The last row requested with AUTH0, so P11_SignData, which takes no id, must sign with AUTH0;
    // its 1024-bit key makes the 128-byte buffer exactly enough.
    const std::string input = digestInfo("documento");
    std::string signature(128, '\0');
    unsigned long length = signature.size();
    ASSERT_EQ(P11_SignData(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                           reinterpret_cast<unsigned char*>(signature.data()), &length),
              0);
    signature.resize(length);
    EXPECT_TRUE(verifies(publicKeyOf(textOf(P11_GetPubKey("AUTH0"))).get(), input, signature));
    EXPECT_EQ(P11_CloseAll(), 0);

    SCOPED_TRACE("no login");
    // After CloseAll both calls return the constant empty text again.
    EXPECT_EQ(P11_GetCSR("DS0", 2, "a", "b", "c", "d", "e", "f"), unknown);
    EXPECT_EQ(P11_GetPubKey("DS0"), unknown);
}

TEST_F(LegacyRequestTest, PrivateEncryptionSignsPkcs1Only) {
    ASSERT_EQ(init(), 0);
    EXPECT_FALSE(legacy::p11LoadPublicKey("FP110"));  // no session
    ASSERT_EQ(loginA(), 0);
    // The traditional PEM form of the key, where the other test loads PKCS#8, still gives FP110.
    ASSERT_EQ(P11_LoadKey(3, traditionalPem(imported.get()).c_str(), publicPem(imported.get()).c_str()), 0);
    // An unknown id and a null id both give an empty optional.
    EXPECT_FALSE(legacy::p11LoadPublicKey("FP111"));
    EXPECT_FALSE(legacy::p11LoadPublicKey(nullptr));
    const std::optional<legacy::CardBackedKey> backed = legacy::p11LoadPublicKey("FP110");
    ASSERT_TRUE(backed);
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(backed->key.get()));
    ASSERT_NE(rsa, nullptr);
    // The key's RSA_METHOD is named after the token id it signs with.
    EXPECT_STREQ(RSA_meth_get0_name(RSA_get_method(rsa)), "FP110");
    EXPECT_EQ(RSA_size(rsa), 128);

    const std::string input = digestInfo("documento");
    const auto* from = reinterpret_cast<const unsigned char*>(input.data());
    const int inputLength = static_cast<int>(input.size());
    std::string out(128, '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    // Counted before the refused cases, so the comparison after them shows none of them started a
    // token signature.
    const unsigned long signs = fault.calls("C_SignInit");
    struct Row {
        int padding;
        int reason;  // of the RSA error left behind
    };
    // No padding and X9.31 give ILLEGAL_OR_UNSUPPORTED_PADDING_MODE, the other three
    // UNKNOWN_PADDING_TYPE; each returns -1 and leaves an RSA-library error.
    for (const Row row : {Row{RSA_NO_PADDING, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE},
                          Row{RSA_X931_PADDING, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE},
                          Row{2, RSA_R_UNKNOWN_PADDING_TYPE}, Row{RSA_PKCS1_OAEP_PADDING, RSA_R_UNKNOWN_PADDING_TYPE},
                          Row{RSA_PKCS1_PSS_PADDING, RSA_R_UNKNOWN_PADDING_TYPE}}) {
        SCOPED_TRACE(row.padding);
        // Cleared so ERR_peek_last_error reads this call's error, not one left by an earlier row.
        ERR_clear_error();
        EXPECT_EQ(legacy::p11RsaPrivEnc(inputLength, from, to, rsa, row.padding), -1);
        const unsigned long error = ERR_peek_last_error();
        EXPECT_EQ(ERR_GET_LIB(error), ERR_LIB_RSA);
        EXPECT_EQ(ERR_GET_REASON(error), row.reason);
    }
    // PKCS#1 v1.5 padding leaves at most 128 - 11 = 117 bytes of input in a 128-byte modulus, so
    // 120 bytes is refused before the token is reached.
    const std::string tooLong(120, 'x');
    EXPECT_EQ(legacy::p11RsaPrivEnc(static_cast<int>(tooLong.size()),
                                    reinterpret_cast<const unsigned char*>(tooLong.data()), to, rsa, RSA_PKCS1_PADDING),
              -1);
    EXPECT_EQ(fault.calls("C_SignInit"), signs);  // none reached the token

    EXPECT_EQ(legacy::p11RsaPrivEnc(inputLength, from, to, rsa, RSA_PKCS1_PADDING), 128);
    EXPECT_TRUE(verifies(imported.get(), input, out));
    // One signature into the modulus' room, no length query; no operation
    // is left open.
    EXPECT_EQ(fault.calls("C_SignInit"), signs + 1);
    // The session and its login are still held after signing.
    expectSessions(1, 1);
    EXPECT_EQ(P11_CloseAll(), 0);
}

}  // namespace
}  // namespace legacytest
