// AES texts and wrapped PINs: round trips, the format checked against
// openssl enc, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "halvard.h"
#include "pki_kit.h"
#include "run_program.h"
#include "temp_dir.h"

namespace cmstest {
namespace {

using testkit::der::fromHex;
using testkit::der::toHex;

// Fixed keys of 16 and 32 bytes select AES-128 and AES-256 in the openssl commands below. The IV
// is fixed only for the ciphertexts that openssl writes.
const std::string kKey16 = fromHex("000102030405060708090A0B0C0D0E0F");
const std::string kKey32 = fromHex("00112233445566778899AABBCCDDEEFF0123456789ABCDEFFEDCBA9876543210");
const std::string kIv = fromHex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");

// Views a string's bytes as the unsigned buffer the library functions take.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The library's result as a string, released with BASE_free.
std::string take(void* block, size_t size) {
    // Copies exactly size bytes before freeing, so the returned string owns its data and may hold
    // any byte.
    std::string value(static_cast<const char*>(block), size);
    BASE_free(block);
    return value;
}

// Wraps AesEncrypt for strings. The sealed block is copied out and freed only when the call
// returns zero; on failure *sealed keeps its old value.
int encrypt(const std::string& key, const std::string& text, std::string* sealed) {
    unsigned char* out = nullptr;
    int length = 0;
    const int result = AesEncrypt(bytes(key), static_cast<int>(key.size()), text.c_str(), &out, &length);
    if (result == 0) *sealed = take(out, static_cast<size_t>(length));
    return result;
}

int decrypt(const std::string& key, const std::string& data, std::string* text) {
    char* out = nullptr;
    const int result =
        AesDecrypt(bytes(key), static_cast<int>(key.size()), bytes(data), static_cast<int>(data.size()), &out);
    // The decrypted text comes back NUL-terminated, so strlen gives its length.
    if (result == 0) *text = take(out, strlen(out));
    return result;
}

// The AES text format made by an independent writer: IV, then the
// ciphertext of openssl enc with that key and IV.
std::string opensslSealed(const std::string& key, const std::string& plain) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("plain"), plain);
    // A 16-byte key selects aes-128-cbc and any other size aes-256-cbc. Key and IV go to openssl
    // enc as hex, and openssl enc applies its default PKCS#7 padding.
    testkit::runProgramOrThrow({"openssl", "enc", key.size() == 16 ? "-aes-128-cbc" : "-aes-256-cbc", "-K", toHex(key),
                                "-iv", toHex(kIv), "-in", dir.file("plain"), "-out", dir.file("sealed")});
    // Prepends the IV so the result has the layout AesEncrypt produces: 16 bytes of IV, then the
    // ciphertext.
    return kIv + testkit::readFile(dir.file("sealed"));
}

std::string base64(const std::string& data) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("in"), data);
    // -A writes the whole encoding on one line. The loop below strips the trailing line end that
    // openssl adds.
    std::string text = testkit::runProgramOrThrow({"openssl", "base64", "-A", "-in", dir.file("in")});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string sha256(const std::string& text) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("in"), text);
    testkit::writeFile(dir.file("out"), "");
    // -binary writes the 32 raw digest bytes instead of hex, so the result can serve directly as
    // an AES-256 key.
    testkit::runProgramOrThrow({"openssl", "dgst", "-sha256", "-binary", "-out", dir.file("out"), dir.file("in")});
    return testkit::readFile(dir.file("out"));
}

TEST(AesText, RoundTripsAndLengths) {
    struct Case {
        const char* name;
        std::string text;
        size_t sealedLength;
    };
    // Lengths are 16 bytes of IV plus the padded ciphertext. Texts of 0 to 15 bytes pad to one
    // block (32 in all), 16 or 17 bytes pad to two blocks (48), and 1000 bytes pad to 63 blocks,
    // which is 1008 bytes.
    const Case cases[] = {
        {"empty", "", 32},
        {"one byte", "a", 32},
        {"fifteen", std::string(15, 'x'), 32},
        {"whole block gains a block", std::string(16, 'y'), 48},
        {"seventeen", std::string(17, 'z'), 48},
        {"accented bytes", "perch\xC3\xA8 \xE8", 32},
        {"long", std::string(1000, 'q'), 16 + 1008},
    };
    // Every case runs under both the 16-byte and the 32-byte key.
    for (const std::string& key : {kKey16, kKey32}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(key.size()));
            std::string sealed;
            ASSERT_EQ(encrypt(key, c.text, &sealed), 0);
            EXPECT_EQ(sealed.size(), c.sealedLength);
            std::string back;
            ASSERT_EQ(decrypt(key, sealed, &back), 0);
            EXPECT_EQ(back, c.text);
        }
    }
}

TEST(AesText, MatchesOpensslEncBothWays) {
    for (const std::string& key : {kKey16, kKey32}) {
        SCOPED_TRACE(key.size());
        const std::string text = "PIN 1234 / segreto";
        std::string back;
        // First direction: a text sealed by openssl enc with the fixed IV, opened by AesDecrypt.
        ASSERT_EQ(decrypt(key, opensslSealed(key, text), &back), 0);
        EXPECT_EQ(back, text);

        // Ours, with the IV it drew, decrypted by openssl enc.
        std::string sealed;
        ASSERT_EQ(encrypt(key, text, &sealed), 0);
        testkit::TempDir dir;
        // Only the ciphertext goes to openssl. The first 16 bytes are the IV the library drew,
        // passed separately in hex.
        testkit::writeFile(dir.file("sealed"), sealed.substr(16));
        const std::string plain = testkit::runProgramOrThrow(
            {"openssl", "enc", "-d", key.size() == 16 ? "-aes-128-cbc" : "-aes-256-cbc", "-K", toHex(key), "-iv",
             toHex(sealed.substr(0, 16)), "-in", dir.file("sealed")});
        EXPECT_EQ(plain, text);
    }
}

TEST(AesText, EachEncryptionDrawsItsOwnIv) {
    std::string first;
    std::string second;
    ASSERT_EQ(encrypt(kKey32, "same text", &first), 0);
    ASSERT_EQ(encrypt(kKey32, "same text", &second), 0);
    // Two encryptions of the same text under the same key must start with different IVs, and so
    // differ as a whole.
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    EXPECT_NE(first, second);
}

TEST(AesText, Refusals) {
    // "segreto" is 7 bytes, padded to one block: 16 bytes of IV plus 16 of ciphertext give 32.
    const std::string good = opensslSealed(kKey32, "segreto");
    ASSERT_EQ(good.size(), 32u);
    struct Case {
        const char* name;
        std::string key;
        std::string data;
    };
    // Covers keys other than 16 or 32 bytes and data that is empty, shorter than an IV, only an
    // IV, or not whole blocks. It also covers ciphertexts that decrypt to bad padding or to text
    // holding a NUL.
    const Case cases[] = {
        {"24-byte key", std::string(24, 'k'), good},
        {"empty key", "", good},
        {"no data", kKey32, ""},
        {"shorter than an IV", kKey32, good.substr(0, 15)},
        {"IV alone", kKey32, good.substr(0, 16)},
        {"not whole blocks", kKey32, good.substr(0, 31)},
        {"a block and a byte", kKey32, good + "x"},
        {"wrong key (bad padding)", kKey16 + kKey16, good},
        {"last block corrupted", kKey32, good.substr(0, 31) + "\x01"},
        // No text the encryptor takes holds a NUL: a wrong key.
        {"plaintext with a NUL", kKey32, opensslSealed(kKey32, std::string("ab\0cd", 5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null marker value, so the check below shows whether AesDecrypt wrote to the output
        // on failure.
        char* out = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(AesDecrypt(bytes(c.key), static_cast<int>(c.key.size()), bytes(c.data),
                             static_cast<int>(c.data.size()), &out),
                  TOLM_FAIL);
        EXPECT_EQ(out, reinterpret_cast<char*>(0x1));  // untouched
    }
    unsigned char* sealed = nullptr;
    int length = 0;
    // Encryption refuses a 24-byte key, a null text and a null output pointer. Decryption refuses
    // a negative length with a null output. sealed must stay null through all of these calls.
    EXPECT_EQ(AesEncrypt(bytes(std::string(24, 'k')), 24, "text", &sealed, &length), TOLM_FAIL);
    EXPECT_EQ(AesEncrypt(bytes(kKey32), 32, nullptr, &sealed, &length), TOLM_FAIL);
    EXPECT_EQ(AesEncrypt(bytes(kKey32), 32, "text", nullptr, &length), TOLM_FAIL);
    EXPECT_EQ(AesDecrypt(bytes(kKey32), 32, bytes(good), -16, nullptr), TOLM_FAIL);
    EXPECT_EQ(sealed, nullptr);
}

TEST(WrappedPin, RoundTripsAndLengths) {
    struct Case {
        const char* name;
        std::string pin;
        size_t wrappedLength;
    };
    // The wrapped length is the base64 of IV plus ciphertext. Up to 15 bytes give 32 bytes,
    // encoded as 44 characters (11 groups of 4); 16 bytes give 48 bytes, encoded as 64 characters.
    const Case cases[] = {
        {"empty", "", 44},
        {"four digits", "1234", 44},
        {"fifteen characters", "123456789012345", 44},
        {"sixteen characters", "1234567890123456", 64},
        {"with slashes and accents", "a/b/\xC3\xA8", 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same passphrase wraps and unwraps. The wrapped text is NUL-terminated and is
        // released through take.
        char* wrapped = pinEncode("frase segreta", c.pin.c_str());
        ASSERT_NE(wrapped, nullptr);
        const std::string text = take(wrapped, strlen(wrapped));
        EXPECT_EQ(text.size(), c.wrappedLength);
        char* pin = pinDecode("frase segreta", text.c_str());
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(take(pin, strlen(pin)), c.pin);
    }
    // Wrapping the same PIN twice under the same passphrase must give different texts.
    char* a = pinEncode("frase", "1234");
    char* b = pinEncode("frase", "1234");
    EXPECT_STRNE(a, b);
    BASE_free(a);
    BASE_free(b);
}

TEST(WrappedPin, FormatOthersStoredAndRefusals) {
    // A wrapped PIN made without the library: base64 of IV and AES-256-CBC
    // under SHA-256 of the passphrase.
    const std::string stored = base64(opensslSealed(sha256("frase segreta"), "87654321"));
    // The independently made text must unwrap with the same passphrase, which ties the key to the
    // SHA-256 of the passphrase.
    char* pin = pinDecode("frase segreta", stored.c_str());
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(take(pin, strlen(pin)), "87654321");

    struct Case {
        const char* name;
        const char* passphrase;
        std::string wrapped;
    };
    // "YWJj" decodes to 3 bytes, less than one block. The last case keeps 24 bytes, the IV and
    // half a block, which encode as 32 characters.
    const Case cases[] = {
        {"another passphrase", "frase sbagliata", stored},
        {"empty passphrase", "", stored},
        {"not base64", "frase segreta", "!!!!"},
        {"space inside", "frase segreta", stored.substr(0, 8) + " " + stored.substr(8)},
        {"empty text", "frase segreta", ""},
        {"too short to hold a block", "frase segreta", "YWJj"},
        {"not whole blocks", "frase segreta", base64(opensslSealed(sha256("frase segreta"), "1").substr(0, 24))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pinDecode(c.passphrase, c.wrapped.c_str()), nullptr);
    }
    // A null passphrase or a null text is refused in both directions.
    EXPECT_EQ(pinDecode(nullptr, stored.c_str()), nullptr);
    EXPECT_EQ(pinDecode("frase segreta", nullptr), nullptr);
    EXPECT_EQ(pinEncode(nullptr, "1234"), nullptr);
    EXPECT_EQ(pinEncode("frase", nullptr), nullptr);
}

}  // namespace
}  // namespace cmstest
