// The desktop's trace: on only with the installation's folder, into the
// user's private file, never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "capture_stdout.h"
#include "halvard.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "trace_log.h"

namespace {

class TraceLog : public ::testing::Test {
protected:
    TraceLog() {
        std::filesystem::create_directories(dir.file("root/ssl"));
        std::filesystem::create_directories(dir.file("home"));
    }
    ~TraceLog() override {
        TRACE_setDebugMode(0);
        TRACE_setAppender(nullptr);
    }
    bool start() { return StartTraceLog(FromUtf8(dir.file("root").c_str()), FromUtf8(dir.file("home").c_str())); }
    std::string logFile() const { return dir.file("home/.Ostrova/tolm.log"); }

    testkit::TempDir dir;
};

TEST_F(TraceLog, WithoutTheFolderThereIsNoTrace) {
    EXPECT_FALSE(start());
    EXPECT_FALSE(std::filesystem::exists(dir.file("home/.Ostrova")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("root/ssl/trace")));
}

TEST_F(TraceLog, WithTheFolderRecordsGoToTheUsersFile) {
    std::filesystem::create_directories(dir.file("root/ssl/trace"));
    ASSERT_TRUE(start());
    struct stat info;
    ASSERT_EQ(stat(logFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(dir.file("home/.Ostrova").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    TRACE_info("DesktopTest", "%s", "traccia attiva");
    EXPECT_NE(testkit::readFile(logFile()).find("traccia attiva"), std::string::npos);
    // The shared folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("root/ssl/trace")));
}

TEST_F(TraceLog, ALinkInPlaceOfTheFileIsNotFollowed) {
    std::filesystem::create_directories(dir.file("root/ssl/trace"));
    std::filesystem::create_directories(dir.file("home/.Ostrova"));
    testkit::writeFile(dir.file("elsewhere.txt"), "");
    ASSERT_EQ(symlink(dir.file("elsewhere.txt").c_str(), logFile().c_str()), 0);
    testkit::CaptureStdout out;
    EXPECT_FALSE(start());
    TRACE_info("DesktopTest", "%s", "non deve uscire");
    EXPECT_EQ(testkit::readFile(dir.file("elsewhere.txt")), "");
    EXPECT_EQ(out.text().find("non deve uscire"), std::string::npos);
}

}  // namespace
