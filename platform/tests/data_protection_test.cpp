/*
 * Each test gets a fresh temporary user folder with its .Ostrova settings folder made 0700, and
 * runs the protect and unprotect helpers against it. The unprotect helper checks that any failure
 * leaves length zero and the first capacity bytes of out set to NUL. It then reports the failure
 * as the text "(failed)".
 */
#include "platform/protection/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "temp_dir.h"

namespace {

class DataProtectionTest : public ::testing::Test {
protected:
    // protectValue does not make the settings folder, as WriterNeedsTheSettingsFolder shows, so
    // SetUp makes it.
    void SetUp() override { mkdir(settingsFolder().c_str(), 0700); }
    std::string settingsFolder() const { return home_.file(".Ostrova"); }
    std::string keyFile() const { return settingsFolder() + "/OstrovaCore.key"; }
    std::string protect(const std::string& plain) {
        std::string stored;
        EXPECT_TRUE(platform::protectValue(home_.path(), plain.data(), plain.size(), stored));
        return stored;
    }
    // The decrypted text, or "(failed)".
    std::string unprotect(const std::string& stored, size_t capacity = 64) {
        // out is prefilled with 'x' and length with 99, so a failure that left either untouched
        // shows up in the checks. capacity must not exceed these 64 bytes.
        char out[64];
        memset(out, 'x', sizeof out);
        size_t length = 99;
        if (!platform::unprotectValue(home_.path(), stored, out, capacity, length)) {
            EXPECT_EQ(length, 0u);
            for (size_t i = 0; i < capacity; ++i) EXPECT_EQ(out[i], '\0') << "not wiped at " << i;
            return "(failed)";
        }
        return std::string(out, length);
    }
    testkit::TempDir home_;
};

TEST_F(DataProtectionTest, RoundTripHidesThePlainText) {
    const std::string stored = protect("s3cret-Passw0rd");
    EXPECT_TRUE(platform::isProtectedValue(stored.c_str()));
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(unprotect(stored), "s3cret-Passw0rd");
    // Empty plain text round-trips too, rather than failing.
    EXPECT_EQ(unprotect(protect("")), "");
    // A fresh nonce each time: equal passwords do not give equal values.
    EXPECT_NE(protect("same"), protect("same"));
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndMadeOnlyByTheWriter) {
    // Reading before any key exists fails and makes no key file.
    EXPECT_EQ(unprotect("ostrova-protected:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), "(failed)");
    EXPECT_FALSE(testkit::fileExists(keyFile()));

    const std::string stored = protect("pw");
    struct stat st {};
    ASSERT_EQ(stat(keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // 32 bytes, the AES-256 key size.
    EXPECT_EQ(st.st_size, 32);
    // Later values reuse the key.
    EXPECT_EQ(unprotect(protect("again")), "again");
    EXPECT_EQ(unprotect(stored), "pw");
}

TEST_F(DataProtectionTest, ValuesThatDoNotDecryptGiveNothing) {
    const std::string stored = protect("sixteen-chars-pw");
    std::string flipped = stored;
    // For this 16-byte plain text the nonce, ciphertext and tag make 44 bytes, or 60 base64
    // characters. The sixth character from the end lies in the tag's part, clear of the '='
    // padding, so the changed value no longer decrypts.
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string value;
        size_t capacity;
        std::string expected;
    };
    const Case cases[] = {
        {"intact", stored, 16, "sixteen-chars-pw"},
        {"longer than the capacity", stored, 15, "(failed)"},
        {"one character changed", flipped, 64, "(failed)"},
        {"cut short", stored.substr(0, stored.size() - 4), 64, "(failed)"},
        {"not base64", "ostrova-protected:v1:!!!!", 64, "(failed)"},
        {"prefix alone", "ostrova-protected:v1:", 64, "(failed)"},
        {"plain value", "sixteen-chars-pw", 64, "(failed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unprotect(c.value, c.capacity), c.expected);
    }
}

TEST_F(DataProtectionTest, ReplacedOrMissingKeyGivesNothing) {
    const std::string stored = protect("pw");
    // The key has the right length but the wrong bytes, so decryption fails.
    testkit::writeFile(keyFile(), std::string(32, 'k'));
    EXPECT_EQ(unprotect(stored), "(failed)");
    testkit::writeFile(keyFile(), "short");
    EXPECT_EQ(unprotect(stored), "(failed)");
    std::string again;
    EXPECT_FALSE(platform::protectValue(home_.path(), "pw", 2, again)) << "a broken key is not replaced";
    ASSERT_EQ(unlink(keyFile().c_str()), 0);
    EXPECT_EQ(unprotect(stored), "(failed)");
    EXPECT_FALSE(testkit::fileExists(keyFile()));
}

TEST_F(DataProtectionTest, WriterNeedsTheSettingsFolder) {
    ASSERT_EQ(rmdir(settingsFolder().c_str()), 0);
    std::string stored;
    EXPECT_FALSE(platform::protectValue(home_.path(), "pw", 2, stored));
    EXPECT_FALSE(testkit::fileExists(settingsFolder()));
    // An empty user folder fails as well.
    EXPECT_FALSE(platform::protectValue("", "pw", 2, stored));
}

}  // namespace
