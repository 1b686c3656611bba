/*
 * Tests Tolm_GetRegistry, which fills a TOLM_SETTINGS record from a root directory and a single
 * INI file, plus the helpers that build the settings paths. ReaderTest::run puts the registry file
 * into one of four shapes and replaces both settings files. It then builds the expected record
 * with setField and compares it with the reader's output through describeDifferences. Before the
 * call the output record is filled with 0x5a bytes, so any byte the reader leaves unwritten shows
 * up as a difference. Further tests cover an unreadable per-user file, a null record, the path
 * builders, and passwords stored through platform::protectValue.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvard.h"
#include "platform/protection/data_protection.h"
#include "settings/settings_files.h"
#include "settings_fixture.h"

namespace settingstest {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Replaces every "$ROOT" (five characters) with root. For example, "$ROOT/" with root "/tmp/i"
// becomes "/tmp/i/".
std::string substitute(std::string text, const std::string& root) {
    for (size_t at; (at = text.find("$ROOT")) != std::string::npos;) text.replace(at, 5, root);
    return text;
}

// RootValue writes the key with a TolmRoot value. NoValue writes the key with no value, NoKey
// writes only the parent key, and NoFile deletes the registry file.
enum class Registry { RootValue, NoValue, NoKey, NoFile };

struct ReadCase {
    const char* name;
    Registry registry;
    std::string registryRoot;  // for RootValue
    const char* rootArgument;  // NULL: take the root from the registry
    std::optional<std::string> userFile;
    std::optional<std::string> installFile;
    int expected;
    Fields fields;  // TolmRoot included; every other field must be empty
    // Expected TolmSofToken byte, '\0' when the file gives none or gives an empty value.
    char sofToken;
};

const std::string kInstallText = "[Ostrova]\r\nTolmTsaUrl=http://install\r\nTolmCA=install-ca\r\nTolmSofToken=Y\r\n";
const std::string kUserText = "[Ostrova]\r\nTolmTsaUrl=http://user\r\n";
// The cases show that a registry value of 511 characters is kept while 512 leaves TolmRoot empty.
// A root argument of 512 characters is kept and 513 leaves it empty.
const std::string k511(511, 'r'), k512(512, 'r'), k513(513, 'r');

class ReaderTest : public SettingsTest {
protected:
    void run(const ReadCase& c) {
        SCOPED_TRACE(c.name);
        switch (c.registry) {
            case Registry::RootValue:
                // The registry root may contain $ROOT, so it is expanded against this test's
                // installation folder.
                writeRegistryRoot(substitute(c.registryRoot, installRoot()));
                break;
            case Registry::NoValue:
                testkit::writeFile(registryFile(), "[SOFTWARE\\Brenvikor\\tolm]\r\n");
                break;
            case Registry::NoKey:
                testkit::writeFile(registryFile(), "[SOFTWARE\\Brenvikor]\r\nTolmRoot=/x\r\n");
                break;
            case Registry::NoFile:
                unlink(registryFile().c_str());
                break;
        }
        // Every case runs in the same fixture, so both files are removed first. Otherwise a file
        // from an earlier case would still be read.
        unlink(userFile().c_str());
        if (c.userFile) testkit::writeFile(userFile(), *c.userFile);
        unlink(installFile().c_str());
        if (c.installFile) writeInstallFile(*c.installFile);

        // The expected record is zero-initialised, so every field missing from c.fields must be
        // all zero bytes, including the bytes after its terminator.
        TOLM_SETTINGS expected{};
        for (const auto& [key, value] : c.fields) setField(expected, key, substitute(value, installRoot()));
        expected.TolmSofToken = c.sofToken;

        TOLM_SETTINGS actual;
        memset(&actual, 0x5a, sizeof actual);
        // The expanded root is held in a named string so that its c_str() stays valid during the
        // call.
        const std::string root = c.rootArgument ? substitute(c.rootArgument, installRoot()) : "";
        EXPECT_EQ(Tolm_GetRegistry(&actual, c.rootArgument ? root.c_str() : nullptr), c.expected);
        EXPECT_EQ(describeDifferences(expected, actual), "");
    }
};

// Only one file is ever read: the per-user file, even an empty one, replaces the installation file
// entirely, so TolmCA is not merged in from it. With neither file the call returns
// TOLM_SETTINGS_ERROR but TolmRoot is still filled.
TEST_F(ReaderTest, FillsTheRecordFromOneFile) {
    // Section and key names match in any case, other sections are ignored, and the last repeated
    // key wins. A value that does not fit leaves its field empty instead of cut: TolmProxyPassword
    // of 33 and TolmSocks5Port of 9 are dropped. A missing registry key or file fails even when a
    // settings file exists.
    const ReadCase cases[] = {
        {"per-user file wins whole",
         Registry::RootValue,
         "$ROOT",
         nullptr,
         kUserText,
         kInstallText,
         TOLM_OK,
         {{"TolmRoot", "$ROOT"}, {"TolmTsaUrl", "http://user"}},
         '\0'},
        {"installation file without a per-user file",
         Registry::RootValue,
         "$ROOT",
         nullptr,
         std::nullopt,
         kInstallText,
         TOLM_OK,
         {{"TolmRoot", "$ROOT"}, {"TolmTsaUrl", "http://install"}, {"TolmCA", "install-ca"}},
         'Y'},
        {"root with a trailing separator",
         Registry::RootValue,
         "$ROOT/",
         nullptr,
         std::nullopt,
         kInstallText,
         TOLM_OK,
         {{"TolmRoot", "$ROOT/"}, {"TolmTsaUrl", "http://install"}, {"TolmCA", "install-ca"}},
         'Y'},
        {"empty per-user file still wins",
         Registry::RootValue,
         "$ROOT",
         nullptr,
         "",
         kInstallText,
         TOLM_OK,
         {{"TolmRoot", "$ROOT"}},
         '\0'},
        {"neither file",
         Registry::RootValue,
         "$ROOT",
         nullptr,
         std::nullopt,
         std::nullopt,
         TOLM_SETTINGS_ERROR,
         {{"TolmRoot", "$ROOT"}},
         '\0'},
        {"key and section in capitals",
         Registry::RootValue,
         "$ROOT",
         nullptr,
         "[OSTROVA]\r\nTOLMTSAURL=http://caps\r\ntolmsoftoken=k\r\n",
         std::nullopt,
         TOLM_OK,
         {{"TolmRoot", "$ROOT"}, {"TolmTsaUrl", "http://caps"}},
         'k'},
        {"any INI text, the later key wins",
         Registry::RootValue,
         "$ROOT",
         nullptr,
         "; note\n\n[Other]\nTolmTsaUrl=http://other\n[Ostrova]\nTolmTsaUser = first\n"
         "TolmTsaUser=second\nUnknown=1\nTolmSofToken=\n",
         std::nullopt,
         TOLM_OK,
         {{"TolmRoot", "$ROOT"}, {"TolmTsaUser", "second"}},
         '\0'},
        {"values exactly fitting and one too long",
         Registry::RootValue,
         "$ROOT",
         nullptr,
         "[Ostrova]\r\nTolmTsaPassword=1234567890123456\r\nTolmProxyPassword=" + std::string(33, 'p') +
             "\r\nTolmProxyPort=12345678\r\nTolmSocks5Port=123456789\r\nTolmTsaPolicy=" + std::string(32, '1') + "\r\n",
         std::nullopt,
         TOLM_OK,
         {{"TolmRoot", "$ROOT"},
          {"TolmTsaPassword", "1234567890123456"},
          {"TolmProxyPort", "12345678"},
          {"TolmTsaPolicy", std::string(32, '1')}},
         '\0'},
        {"registry key missing", Registry::NoKey, "", nullptr, kUserText, kInstallText, TOLM_SETTINGS_ERROR, {}, '\0'},
        {"registry file missing",
         Registry::NoFile,
         "",
         nullptr,
         kUserText,
         kInstallText,
         TOLM_SETTINGS_ERROR,
         {},
         '\0'},
        {"registry value missing: empty root",
         Registry::NoValue,
         "",
         nullptr,
         kUserText,
         std::nullopt,
         TOLM_OK,
         {{"TolmTsaUrl", "http://user"}},
         '\0'},
        {"registry value of 511 characters",
         Registry::RootValue,
         k511,
         nullptr,
         kUserText,
         std::nullopt,
         TOLM_OK,
         {{"TolmRoot", k511}, {"TolmTsaUrl", "http://user"}},
         '\0'},
        {"registry value of 512 characters",
         Registry::RootValue,
         k512,
         nullptr,
         kUserText,
         std::nullopt,
         TOLM_OK,
         {{"TolmTsaUrl", "http://user"}},
         '\0'},
        {"root argument, registry not consulted",
         Registry::NoFile,
         "",
         "$ROOT",
         std::nullopt,
         kInstallText,
         TOLM_OK,
         {{"TolmRoot", "$ROOT"}, {"TolmTsaUrl", "http://install"}, {"TolmCA", "install-ca"}},
         'Y'},
        {"root argument of 512 characters",
         Registry::NoFile,
         "",
         k512.c_str(),
         kUserText,
         std::nullopt,
         TOLM_OK,
         {{"TolmRoot", k512}, {"TolmTsaUrl", "http://user"}},
         '\0'},
        {"root argument of 513 characters",
         Registry::NoFile,
         "",
         k513.c_str(),
         kUserText,
         std::nullopt,
         TOLM_OK,
         {{"TolmTsaUrl", "http://user"}},
         '\0'},
    };
    // Each case overwrites the files and the record itself, so all cases can share one fixture
    // instance.
    for (const auto& c : cases) run(c);
}

// A failed read of the per-user file makes the reader fall back to the installation file, just as
// if the per-user file were absent.
TEST_F(ReaderTest, UnreadablePerUserFileCountsAsMissing) {
    writeInstallFile(kInstallText);
    // This succeeds because SetUp created .Ostrova and no file of that name exists yet.
    ASSERT_EQ(mkdir(userFile().c_str(), 0700), 0);  // a folder where the file should be
    TOLM_SETTINGS settings;
    ASSERT_EQ(Tolm_GetRegistry(&settings, nullptr), TOLM_OK);
    EXPECT_STREQ(settings.TolmTsaUrl, "http://install");
}

TEST_F(ReaderTest, NullRecordIsRefused) { EXPECT_EQ(Tolm_GetRegistry(nullptr, nullptr), TOLM_SETTINGS_ERROR); }

// Paths are joined as given, without normalisation. A trailing separator gives "//", an empty root
// gives an absolute "/lib/...", and an empty home gives an empty path instead of a relative one.
TEST(SettingsFiles, PathsFollowTheRootAsGiven) {
    using halvard::settings::installationSettingsFile;
    EXPECT_EQ(installationSettingsFile("C:/x"), "C:/x/lib/OstrovaCore.ini");
    EXPECT_EQ(installationSettingsFile("C:/x/"), "C:/x//lib/OstrovaCore.ini");
    EXPECT_EQ(installationSettingsFile(""), "/lib/OstrovaCore.ini");
    EXPECT_EQ(halvard::settings::userSettingsFile("/home/u"), "/home/u/.Ostrova/OstrovaCore.ini");
    EXPECT_EQ(halvard::settings::userSettingsFile(""), "");
}

// Passwords: protected values decrypt for the user, plain ones are taken as
// they are, and one that does not decrypt leaves its field empty.
class PasswordReadTest : public SettingsTest {
protected:
    // Stores plain the same way a settings writer would, keyed on this test's home folder. A
    // failure to protect fails the test but still returns whatever was stored.
    std::string protect(const std::string& plain) {
        std::string stored;
        EXPECT_TRUE(platform::protectValue(home_.path(), plain.data(), plain.size(), stored));
        return stored;
    }
};

TEST_F(PasswordReadTest, ProtectedPlainAndUndecryptable) {
    const std::string tsa = protect("tsa-secret");
    const std::string proxy = protect(std::string(32, 'q'));
    // Seventeen characters is one more than the 16 that TolmTsaPassword accepted in the reader
    // cases. The width rule is checked against the decrypted text, not the stored form.
    const std::string tooLong = protect(std::string(17, 'l'));
    std::string corrupt = protect("socks-secret");
    // Flipping one bit near the end is enough to make the stored value fail to decrypt.
    corrupt[corrupt.size() - 3] ^= 1;

    testkit::writeFile(userFile(), "[Ostrova]\r\nTolmTsaPassword=" + tsa + "\r\nTolmProxyPassword=" + proxy +
                                       "\r\nTolmSocks5Password=plain-socks\r\nTolmProxyUser=u\r\n");
    TOLM_SETTINGS settings;
    ASSERT_EQ(Tolm_GetRegistry(&settings, nullptr), TOLM_OK);
    EXPECT_STREQ(settings.TolmTsaPassword, "tsa-secret");
    EXPECT_EQ(std::string(settings.TolmProxyPassword), std::string(32, 'q')) << "width rule on the plain text";
    EXPECT_STREQ(settings.TolmSocks5Password, "plain-socks");

    struct Case {
        const char* name;
        std::string tsaValue;
        bool replaceKey;
        bool removeKey;
    };
    const Case failing[] = {
        {"plain text one too long", tooLong, false, false},
        {"corrupt value", corrupt, false, false},
        {"key file replaced", tsa, true, false},
        {"key file missing", tsa, false, true},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        // The original key is saved and restored around each case, so a replaced or deleted key
        // does not carry into the next case.
        const std::string savedKey = testkit::readFile(keyFile());
        if (c.replaceKey) testkit::writeFile(keyFile(), std::string(32, '\x01'));
        if (c.removeKey) unlink(keyFile().c_str());
        testkit::writeFile(userFile(), "[Ostrova]\r\nTolmTsaPassword=" + c.tsaValue + "\r\nTolmProxyUser=u\r\n");
        TOLM_SETTINGS out;
        ASSERT_EQ(Tolm_GetRegistry(&out, nullptr), TOLM_OK);
        EXPECT_STREQ(out.TolmTsaPassword, "");
        // Only the failing password is left empty. The rest of the file is still read and the call
        // still returns TOLM_OK.
        EXPECT_STREQ(out.TolmProxyUser, "u");
        EXPECT_EQ(testkit::fileExists(keyFile()), !c.removeKey) << "the reader creates no key";
        testkit::writeFile(keyFile(), savedKey);
    }
}

}  // namespace
}  // namespace settingstest
