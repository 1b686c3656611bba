/*
 * Checks that Tolm_SetRegistry writes the user settings file in one fixed layout, keeps passwords
 * out of the clear, and replaces the file whole or leaves it as it was. Each test starts from the
 * SettingsTest fixture's folder and user file. Some tests seed an old file and compare the exact
 * bytes written back, and some read the result back with Tolm_GetRegistry. The file-replacement
 * system calls go through platform::replaceFileCalls(), a shared table that tests overwrite with
 * failing or one-byte versions. A RestoreCalls must be built before such a swap so that the real
 * calls come back when its scope ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "platform/posix/replace_file.h"
#include "halvard.h"
#include "settings/settings_fields.h"
#include "settings_fixture.h"

namespace settingstest {
namespace {

using halvard::settings::fieldOf;
using halvard::settings::kTextFields;

// Puts the real system calls back when a test that swapped one ends.
class RestoreCalls {
public:
    // Copies the whole call table when built, so it must exist before any entry is swapped. The
    // destructor writes the copy back, including when an ASSERT returns from the test early.
    RestoreCalls() : saved_(platform::replaceFileCalls()) {}
    ~RestoreCalls() { platform::replaceFileCalls() = saved_; }

private:
    platform::ReplaceFileCalls saved_;
};

// Bytes of the old file: an [Ostrova] section with two keys and CRLF line endings. A failed write
// must leave exactly these bytes in place, and the format test appends an [Other] section to them.
const char kOldFile[] = "[Ostrova]\r\nTolmTsaUrl=http://old\r\nTolmSofToken=Z\r\n";

using WriterTest = SettingsTest;

// The whole file must come back as just the [Ostrova] section. The [Other] section, TolmRoot,
// TolmReserved and TolmSofToken are not written, and each text field appears in a fixed order,
// empty when unset, with each line ending in CRLF.
TEST_F(WriterTest, WritesTheExactFormat) {
    testkit::writeFile(userFile(), std::string(kOldFile) + "[Other]\r\nKeep=no\r\n");
    TOLM_SETTINGS settings{};
    setField(settings, "TolmRoot", "/not/written");
    setField(settings, "TolmCACode", "code");
    // The URL holds '?' and '=', so a value containing '=' must be written unchanged after its
    // key's '='.
    setField(settings, "TolmTsaUrl", "http://tsa.example/ts?a=b");
    setField(settings, "TolmProxyName", "proxy");
    setField(settings, "TolmProxyPort", "3128");
    setField(settings, "TolmSocks5Port", "1080");
    memcpy(settings.TolmReserved, "reserved", 9);
    settings.TolmSofToken = 'S';
    ASSERT_EQ(Tolm_SetRegistry(&settings), TOLM_OK);
    EXPECT_EQ(testkit::readFile(userFile()),
              "[Ostrova]\r\n"
              "TolmCACode=code\r\n"
              "TolmCA=\r\n"
              "TolmRaCa=\r\n"
              "TolmTsaPolicy=\r\n"
              "TolmTsaUrl=http://tsa.example/ts?a=b\r\n"
              "TolmTsaUser=\r\n"
              "TolmTsaPassword=\r\n"
              "TolmProxyName=proxy\r\n"
              "TolmProxyPort=3128\r\n"
              "TolmProxyUser=\r\n"
              "TolmProxyPassword=\r\n"
              "TolmSocks5Name=\r\n"
              "TolmSocks5Port=1080\r\n"
              "TolmSocks5User=\r\n"
              "TolmSocks5Password=\r\n");
    // The replaced file must be readable and writable by its owner only, whatever the umask.
    struct stat st {};
    ASSERT_EQ(stat(userFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // settingsFolderListing() puts a space after each name, so a folder holding one file reads
    // "OstrovaCore.ini ".
    EXPECT_EQ(settingsFolderListing(), "OstrovaCore.ini ") << "no key without a password";
}

TEST_F(WriterTest, PasswordsNeverAppearInTheClear) {
    TOLM_SETTINGS settings{};
    // Exactly 16 characters; the search below looks for only its first eight, "Tsa-Pass", so even
    // a partial leak is caught.
    setField(settings, "TolmTsaPassword", "Tsa-Pass-16chars");
    setField(settings, "TolmProxyPassword", "proxy-password");
    setField(settings, "TolmSocks5Password", "socks-password");
    ASSERT_EQ(Tolm_SetRegistry(&settings), TOLM_OK);
    const std::string text = testkit::readFile(userFile());
    for (const char* secret : {"Tsa-Pass", "proxy-password", "socks-password"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    for (const char* key : {"TolmTsaPassword", "TolmProxyPassword", "TolmSocks5Password"}) {
        // Each password line must hold the ostrova-protected:v1: prefix followed only by base64
        // characters. The CRLF on both sides makes the pattern span the whole line.
        const std::regex line(std::string("\r\n") + key + "=ostrova-protected:v1:[A-Za-z0-9+/=]+\r\n");
        EXPECT_TRUE(std::regex_search(text, line)) << key;
    }
    // Protecting any password creates OstrovaCore.key beside the settings file.
    EXPECT_EQ(settingsFolderListing(), "OstrovaCore.ini OstrovaCore.key ");
}

TEST_F(WriterTest, RoundTripKeepsEveryFittingField) {
    TOLM_SETTINGS written{};
    memset(&written, 0, sizeof written);
    char letter = 'a';
    // Each field gets width - 1 copies of one letter, leaving its last byte as the zero
    // terminator. Letters rise from 'a', one per field, so a value that lands in the wrong field
    // shows up in the comparison.
    for (const auto& field : kTextFields) {
        // Longest value that fits, distinct for each field.
        memset(fieldOf(written, field), letter++, field.width - 1);
    }
    // Spaces and an '=' inside a value must survive the round trip unchanged.
    setField(written, "TolmProxyUser", "user name with spaces=and equals");
    memcpy(written.TolmReserved, "reserved", 9);
    written.TolmSofToken = 'S';
    ASSERT_EQ(Tolm_SetRegistry(&written), TOLM_OK);

    TOLM_SETTINGS read;
    ASSERT_EQ(Tolm_GetRegistry(&read, installRoot().c_str()), TOLM_OK);
    // The reader fills TolmRoot from the installRoot() argument and returns TolmReserved and
    // TolmSofToken as zero. So expected starts as a copy of what was written and resets those
    // three fields before the field-by-field comparison.
    TOLM_SETTINGS expected = written;
    memset(expected.TolmRoot, 0, sizeof expected.TolmRoot);
    setField(expected, "TolmRoot", installRoot());
    memset(expected.TolmReserved, 0, sizeof expected.TolmReserved);
    expected.TolmSofToken = '\0';
    EXPECT_EQ(describeDifferences(expected, read), "");
}

// Fails every write with EIO; the writer must turn this into TOLM_SETTINGS_ERROR.
ssize_t failingWrite(int, const void*, size_t) {
    errno = EIO;
    return -1;
}
// Writes at most one byte per call (zero for an empty request), so the writer has to loop until
// every byte is out.
ssize_t oneByteWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size > 0 ? 1 : 0); }
int failingFsync(int) {
    errno = EIO;
    return -1;
}
// Really closes the descriptor before reporting EIO, so the test leaks no descriptor and the
// temporary file can still be removed.
int failingClose(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}
// EXDEV is the error a rename gives across file systems; here it makes the final rename fail.
int failingRename(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

// Each case either spoils the record (an unterminated field, or a CR or LF that would split a line
// and inject a key) or makes one replacement call fail. Every case must return
// TOLM_SETTINGS_ERROR, keep the old bytes, and leave no temporary file behind.
TEST_F(WriterTest, FailureLeavesTheOldFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(TOLM_SETTINGS&)> record;
        std::function<void()> fault;
    };
    auto none = [](TOLM_SETTINGS&) {};
    auto noFault = [] {};
    const Case cases[] = {
        {"field without terminator", [](TOLM_SETTINGS& s) { memset(s.TolmTsaUrl, 'u', sizeof s.TolmTsaUrl); }, noFault},
        {"password without terminator",
         [](TOLM_SETTINGS& s) { memset(s.TolmTsaPassword, 'p', sizeof s.TolmTsaPassword); }, noFault},
        {"last field without terminator",
         [](TOLM_SETTINGS& s) { memset(s.TolmSocks5Password, 'p', sizeof s.TolmSocks5Password); }, noFault},
        {"value with LF adding a key",
         [](TOLM_SETTINGS& s) { setField(s, "TolmTsaUser", "me\nTolmTsaUrl=http://evil"); }, noFault},
        {"value with CR", [](TOLM_SETTINGS& s) { setField(s, "TolmProxyName", "proxy\r"); }, noFault},
        {"password with LF", [](TOLM_SETTINGS& s) { setField(s, "TolmProxyPassword", "a\nb"); }, noFault},
        {"write fails", none, [] { platform::replaceFileCalls().write = failingWrite; }},
        {"fsync fails", none, [] { platform::replaceFileCalls().fsync = failingFsync; }},
        {"close fails", none, [] { platform::replaceFileCalls().close = failingClose; }},
        {"rename fails", none, [] { platform::replaceFileCalls().rename = failingRename; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::writeFile(userFile(), kOldFile);
        TOLM_SETTINGS settings{};
        setField(settings, "TolmTsaUrl", "http://new");
        c.record(settings);
        // Built before fault() runs, so each case's swapped call is undone at the end of the
        // iteration and the next case starts with the real calls.
        RestoreCalls restore;
        c.fault();
        EXPECT_EQ(Tolm_SetRegistry(&settings), TOLM_SETTINGS_ERROR);
        EXPECT_EQ(testkit::readFile(userFile()), kOldFile);
        EXPECT_EQ(settingsFolderListing(), "OstrovaCore.ini ") << "temporary file left behind";
    }
}

// With each write limited to one byte, the whole file must still arrive; reading it back proves
// the URL is complete.
TEST_F(WriterTest, ShortWritesStillGiveTheWholeFile) {
    RestoreCalls restore;
    platform::replaceFileCalls().write = oneByteWrite;
    TOLM_SETTINGS settings{};
    setField(settings, "TolmTsaUrl", "http://tsa");
    ASSERT_EQ(Tolm_SetRegistry(&settings), TOLM_OK);
    TOLM_SETTINGS read;
    ASSERT_EQ(Tolm_GetRegistry(&read, installRoot().c_str()), TOLM_OK);
    EXPECT_STREQ(read.TolmTsaUrl, "http://tsa");
}

// Three inputs must fail: a null record, a missing settings folder, and a regular file standing
// where the folder should be.
TEST_F(WriterTest, NeedsTheSettingsFolder) {
    TOLM_SETTINGS settings{};
    EXPECT_EQ(Tolm_SetRegistry(nullptr), TOLM_SETTINGS_ERROR);

    ASSERT_EQ(rmdir(settingsFolder().c_str()), 0);
    EXPECT_EQ(Tolm_SetRegistry(&settings), TOLM_SETTINGS_ERROR);
    EXPECT_FALSE(testkit::fileExists(settingsFolder())) << "the folder is never created";

    // A password is set here too, so the writer would also need the key file. The regular file
    // must keep its bytes.
    testkit::writeFile(settingsFolder(), "a regular file");
    setField(settings, "TolmTsaPassword", "pw");
    EXPECT_EQ(Tolm_SetRegistry(&settings), TOLM_SETTINGS_ERROR);
    EXPECT_EQ(testkit::readFile(settingsFolder()), "a regular file");
}

}  // namespace
}  // namespace settingstest
