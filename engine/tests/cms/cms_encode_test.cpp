// CMS_Encode: what it writes is read by openssl cms; what it refuses leaves
// no output behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "halvard.h"
#include "pki_kit.h"
#include "recipient_slots.h"
#include "run_program.h"
#include "temp_dir.h"

namespace cmstest {
namespace {

class CmsEncode : public ::testing::Test {
protected:
    // Builds a CA and issues two recipient credentials. The first recipient's certificate is
    // written as PEM and the second's as DER, so a single encode call sees both encodings. Each
    // private key is written as PEM for openssl to use when decrypting.
    void SetUp() override {
        root_ = testkit::makeRoot("Radice Cifratura");
        alice_ = root_.issue(testkit::signerSpec("Alice", "Bianchi", "BNCLCA80A41H501X"));
        // The second recipient is issued with a freshly made 3072-bit RSA key passed in
        // explicitly.
        bruno_ = root_.issue(testkit::signerSpec("Bruno", "Verdi", "VRDBRN75B02F205Y"), testkit::newRsaKey(3072));
        alice_.writeCertPem(dir_.file("alice.pem"));
        alice_.writeKeyPem(dir_.file("alice.key"));
        bruno_.writeCertDer(dir_.file("bruno.der"));
        bruno_.writeKeyPem(dir_.file("bruno.key"));
        // Binary content: CR LF, lone LF, NULs and high bytes must survive.
        content_ = "riga uno\r\nriga due\nfine\r";
        content_ += std::string("\0\x80\xFF", 3);
        // Since 31 is odd, (i * 31) & 0xFF runs through all 256 byte values in every 256 steps (i
        // = 1 gives 31, i = 9 gives 279 & 255 = 23). With the 27 leading bytes the input is 300027
        // bytes long.
        for (int i = 0; i < 300000; ++i) content_ += static_cast<char>((i * 31) & 0xFF);
        testkit::writeFile(dir_.file("document.pdf"), content_);
    }

    // Decrypts with openssl cms, reading the envelope as S/MIME. -binary keeps the bytes as they
    // are, so the CR LF and the lone CR in the content compare exactly. Every call writes the same
    // decrypted.bin, so each result is read before the next call.
    std::string opensslDecrypt(const std::string& envelope, const std::string& cert, const std::string& key) {
        const std::string out = dir_.file("decrypted.bin");
        testkit::runProgramOrThrow({"openssl", "cms", "-decrypt", "-inform", "SMIME", "-binary", "-in", envelope,
                                    "-recip", cert, "-inkey", key, "-out", out});
        return testkit::readFile(out);
    }

    testkit::TempDir dir_;
    testkit::Credential root_;
    testkit::Credential alice_;
    testkit::Credential bruno_;
    std::string content_;
};

TEST_F(CmsEncode, EveryRecipientPemOrDerDecryptsWithOpenssl) {
    Slots slots = slotsOf({dir_.file("alice.pem"), dir_.file("bruno.der")});
    const std::string envelope = dir_.file("document.pdf.p7m");
    // Two slots with count 2: a PEM and a DER certificate path in the same list.
    ASSERT_EQ(encode(slots, 2, dir_.file("document.pdf"), envelope), TOLM_OK);

    const std::string smime = testkit::readFile(envelope);
    EXPECT_NE(smime.find("MIME-Version: 1.0"), std::string::npos);
    EXPECT_NE(smime.find("smime-type=enveloped-data"), std::string::npos);
    const std::string printed = testkit::runProgramOrThrow(
        {"openssl", "cms", "-cmsout", "-print", "-noout", "-inform", "SMIME", "-in", envelope});
    EXPECT_NE(printed.find("aes-256-cbc"), std::string::npos);
    // One PKCS#1 v1.5 key transport per recipient: what a card can unwrap.
    auto occurrences = [&](const std::string& what) {
        size_t n = 0;
        // Searching again from at + 1 counts every start position, so the lambda returns how many
        // times the text appears in the printed structure.
        for (size_t at = printed.find(what); at != std::string::npos; at = printed.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("d.ktri:"), 2u);
    EXPECT_EQ(occurrences("algorithm: rsaEncryption"), 2u);

    // openssl is given PEM copies of both certificates for -recip, because the second recipient's
    // file on disk is DER.
    alice_.writeCertPem(dir_.file("alice-check.pem"));
    bruno_.writeCertPem(dir_.file("bruno-check.pem"));
    EXPECT_EQ(opensslDecrypt(envelope, dir_.file("alice-check.pem"), dir_.file("alice.key")), content_);
    EXPECT_EQ(opensslDecrypt(envelope, dir_.file("bruno-check.pem"), dir_.file("bruno.key")), content_);
}

TEST_F(CmsEncode, ReplacesAnExistingOutput) {
    Slots slots = slotsOf({dir_.file("alice.pem")});
    const std::string envelope = dir_.file("out.p7m");
    // A stale file sits at the output path, and the decryption below only matches if the new
    // envelope fully replaces it.
    testkit::writeFile(envelope, "old");
    ASSERT_EQ(encode(slots, 1, dir_.file("document.pdf"), envelope), TOLM_OK);
    EXPECT_EQ(opensslDecrypt(envelope, dir_.file("alice.pem"), dir_.file("alice.key")), content_);
}

TEST_F(CmsEncode, FailuresLeaveNoOutput) {
    testkit::writeFile(dir_.file("garbage.pem"), "-----BEGIN CERTIFICATE-----\nnope\n-----END CERTIFICATE-----\n");
    testkit::writeFile(dir_.file("empty.txt"), "");
    // A hard link and a symbolic link give the input two more names. Later cases pass them as the
    // output, to check that the same file is recognised through another path.
    ASSERT_EQ(link(dir_.file("document.pdf").c_str(), dir_.file("hardlink.pdf").c_str()), 0);
    ASSERT_EQ(symlink(dir_.file("document.pdf").c_str(), dir_.file("symlink.pdf").c_str()), 0);
    // One slot filled with 'a' in every byte, so the path has no NUL anywhere in the slot.
    Slots unterminated(1);
    unterminated[0].fill('a');

    struct Case {
        const char* name;
        std::vector<std::string> recipients;
        int count;
        std::string input;
        std::string output;
    };
    const std::string in = dir_.file("document.pdf");
    const std::string out = dir_.file("out.p7m");
    // Each case breaks one argument while the rest stay valid: a count of 0 or below, a missing,
    // empty or certificate-less recipient file, an empty path, a missing input, or an output
    // inside a folder that does not exist.
    const Case cases[] = {
        {"no recipient", {dir_.file("alice.pem")}, 0, in, out},
        {"negative count", {dir_.file("alice.pem")}, -1, in, out},
        {"recipient file missing", {dir_.file("alice.pem"), dir_.file("nobody.pem")}, 2, in, out},
        {"recipient without a certificate", {dir_.file("garbage.pem")}, 1, in, out},
        {"empty recipient file", {dir_.file("empty.txt")}, 1, in, out},
        {"empty recipient path", {""}, 1, in, out},
        {"input missing", {dir_.file("alice.pem")}, 1, dir_.file("missing.pdf"), out},
        {"output folder missing", {dir_.file("alice.pem")}, 1, in, dir_.file("no/such/out.p7m")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slots slots = slotsOf(c.recipients);
        testkit::CaptureStderr err;
        EXPECT_EQ(encode(slots, c.count, c.input, c.output), TOLM_CMS_ENCODE_FAIL);
        // rfind with position 0 only matches at the start, so this checks that the captured error
        // text begins with the header line.
        EXPECT_EQ(err.text().rfind("Error Encrypting Data\n", 0), 0u);
        // Checks the shared out path. In the missing-folder case the output goes elsewhere and
        // could not be created anyway.
        EXPECT_FALSE(testkit::fileExists(out));
    }
    {
        SCOPED_TRACE("recipient slot without a terminator");
        testkit::CaptureStderr err;
        EXPECT_EQ(encode(unterminated, 1, in, out), TOLM_CMS_ENCODE_FAIL);
        EXPECT_FALSE(testkit::fileExists(out));
    }
    // The input itself, its hard link and its symlink all name the same file. encode must refuse
    // each one, and the input must keep its original 300027 bytes.
    for (const std::string& same : {in, dir_.file("hardlink.pdf"), dir_.file("symlink.pdf")}) {
        SCOPED_TRACE("output is the input: " + same);
        Slots slots = slotsOf({dir_.file("alice.pem")});
        testkit::CaptureStderr err;
        EXPECT_EQ(encode(slots, 1, in, same), TOLM_CMS_ENCODE_FAIL);
        EXPECT_EQ(testkit::readFile(in), content_);
    }
    // Nothing left beside the outputs either (no temporary files).
    std::vector<std::string> names = {"alice.key", "alice.pem",   "bruno.der",    "bruno.key",  "document.pdf",
                                      "empty.txt", "garbage.pem", "hardlink.pdf", "symlink.pdf"};
    // ls prints the directory's names sorted, one per line, and the expected list is in that
    // order. Any envelope or temporary file left behind would add a line.
    EXPECT_EQ(testkit::runProgramOrThrow({"ls", dir_.path()}), [&] {
        std::string all;
        for (const auto& n : names) all += n + "\n";
        return all;
    }());
}

// Each call starts with the crypto library's error queue empty: what an
// earlier call left there (a failed decryption's "bad decrypt") never shows
// in a later call's printed error.
TEST_F(CmsEncode, AnEarlierFailureNeverShowsInTheErrorText) {
    // Two different 32-byte keys: decrypting with the wrong one fails and leaves an error in the
    // crypto library's queue before the encode call.
    const std::string key(32, 'k'), wrongKey(32, 'w');
    unsigned char* sealed = nullptr;
    int length = 0;
    ASSERT_EQ(AesEncrypt(reinterpret_cast<const unsigned char*>(key.data()), 32, "testo", &sealed, &length), TOLM_OK);
    char* text = nullptr;
    EXPECT_EQ(AesDecrypt(reinterpret_cast<const unsigned char*>(wrongKey.data()), 32, sealed, length, &text),
              TOLM_FAIL);
    BASE_free(sealed);

    Slots slots = slotsOf({dir_.file("alice.pem")});
    testkit::CaptureStderr err;
    // Count 0 makes encode fail. The exact comparison below allows nothing after the header line.
    EXPECT_EQ(encode(slots, 0, dir_.file("document.pdf"), dir_.file("out.p7m")), TOLM_CMS_ENCODE_FAIL);
    EXPECT_EQ(err.text(), "Error Encrypting Data\n");
}

TEST_F(CmsEncode, AFailedCallKeepsTheOldOutput) {
    // The recipient path does not exist, so encode fails while the output path already holds a
    // file.
    Slots slots = slotsOf({dir_.file("nobody.pem")});
    const std::string envelope = dir_.file("out.p7m");
    testkit::writeFile(envelope, "old envelope");
    testkit::CaptureStderr err;
    EXPECT_EQ(encode(slots, 1, dir_.file("document.pdf"), envelope), TOLM_CMS_ENCODE_FAIL);
    // The previous content must remain byte for byte.
    EXPECT_EQ(testkit::readFile(envelope), "old envelope");
}

}  // namespace
}  // namespace cmstest
