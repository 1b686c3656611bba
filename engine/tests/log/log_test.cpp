// Both log families: level matrix, independence, appender switching and the
// exact record layout.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "capture_stdout.h"
#include "halvard.h"
#include "temp_dir.h"

namespace {

using testkit::CaptureStdout;
using testkit::readFile;
using testkit::TempDir;

// Every test leaves both families off and without a file.
class LogTest : public ::testing::Test {
protected:
    // Resets the level and the appender of each family, so every test starts at level 0 with
    // output on stdout. LevelZeroWritesNothingAnywhere sets neither and relies on this reset.
    void TearDown() override {
        TRACE_setDebugMode(0);
        TRACE_setAppender(nullptr);
        ENGINE_setDebugMode(0);
        ENGINE_setAppender(nullptr);
    }
    // Each test gets its own folder, and every log path is made with dir.file, so files from one
    // test never meet another's.
    TempDir dir;
};

// One row of the level matrix: a debug level, and whether an error, a debug and an info record are
// each expected in the file at that level.
struct LevelCase {
    int level;
    bool error, debug, info;
};

// Each step up adds one kind: 1 writes errors, 2 adds debug and 3 adds info. The rows also expect
// -1 and 0 to write nothing, and 7 to write all three like 3.
const LevelCase kLevels[] = {
    {-1, false, false, false}, {0, false, false, false}, {1, true, false, false},
    {2, true, true, false},    {3, true, true, true},    {7, true, true, true},
};

// A substring test, because records carry a timestamp and other text around the part being
// checked.
bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(LogTest, TraceLevelsSelectKinds) {
    for (const auto& c : kLevels) {
        SCOPED_TRACE(c.level);
        // Each level writes to its own file. Adding 10 keeps the minus sign out of the name (-1
        // gives "trace9.log", 7 gives "trace17.log"), so records of one row never count for the
        // next.
        std::string path = dir.file("trace" + std::to_string(c.level + 10) + ".log");
        TRACE_setAppender(path.c_str());
        TRACE_setDebugMode(c.level);
        TRACE_error("f", "e");
        TRACE_debug("f", "d");
        TRACE_info("f", "i");
        std::string text = readFile(path);
        // A trace record ends its first line with the kind after the timestamp, so " ERROR:\n"
        // matches only that header line and never the message "e".
        EXPECT_EQ(contains(text, " ERROR:\n"), c.error);
        EXPECT_EQ(contains(text, " DEBUG:\n"), c.debug);
        EXPECT_EQ(contains(text, " INFO:\n"), c.info);
    }
}

TEST_F(LogTest, EngineLevelsSelectKinds) {
    for (const auto& c : kLevels) {
        SCOPED_TRACE(c.level);
        // The same per-level file scheme as the trace test, with its own prefix so the two tests'
        // files never clash.
        std::string path = dir.file("engine" + std::to_string(c.level + 10) + ".log");
        ENGINE_setAppender(path.c_str());
        ENGINE_setDebugMode(c.level);
        ENGINE_error("e");
        ENGINE_debug("d");
        ENGINE_info("i");
        std::string text = readFile(path);
        // An engine record is one line holding the kind and the text, so the check includes the
        // message itself.
        EXPECT_EQ(contains(text, "Message type ERROR: e\n"), c.error);
        EXPECT_EQ(contains(text, "Message type DEBUG: d\n"), c.debug);
        EXPECT_EQ(contains(text, "Message type INFO: i\n"), c.info);
    }
}

TEST_F(LogTest, TraceRecordIsByteExact) {
    std::string path = dir.file("t.log");
    TRACE_setAppender(path.c_str());
    TRACE_setDebugMode(3);
    TRACE_error("curlFetch", "Errore Curl %d", 28);
    // regex_match with ^ and $ needs the whole file to be this single record: a date and time, the
    // kind, then tab-indented Function and Message lines. The %d with 28 is expected to appear as
    // "28".
    std::regex record(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ERROR:\n"
        "\tFunction:curlFetch\n"
        "\tMessage: Errore Curl 28\n$");
    // The file content is streamed on failure so the mismatch can be seen.
    EXPECT_TRUE(std::regex_match(readFile(path), record)) << readFile(path);
}

TEST_F(LogTest, EngineRecordIsByteExact) {
    std::string path = dir.file("e.log");
    ENGINE_setAppender(path.c_str());
    ENGINE_setDebugMode(3);
    ENGINE_info("slot %s", "3");
    // Whole-file equality: an engine record has no timestamp, so "%s" with "3" gives exactly this
    // line and nothing more.
    EXPECT_EQ(readFile(path), "Message type INFO: slot 3\n");
}

TEST_F(LogTest, LevelZeroWritesNothingAnywhere) {
    // No level is set here, so both families run at 0 and even an error must print nothing.
    CaptureStdout out;
    TRACE_error("f", "x");
    ENGINE_error("x");
    EXPECT_EQ(out.text(), "");
}

TEST_F(LogTest, FamiliesAreIndependent) {
    std::string tracePath = dir.file("trace.log");
    std::string enginePath = dir.file("engine.log");
    TRACE_setAppender(tracePath.c_str());
    ENGINE_setAppender(enginePath.c_str());
    // Only trace is raised. Engine stays at 0, so its error must reach neither its file nor
    // stdout.
    TRACE_setDebugMode(3);
    {
        CaptureStdout out;
        ENGINE_error("older stays off");
        EXPECT_EQ(out.text(), "");
    }
    // Once both families are at 3, each file must hold its own family's text and never the
    // other's.
    ENGINE_setDebugMode(3);
    TRACE_info("f", "current");
    ENGINE_info("older");
    EXPECT_FALSE(contains(readFile(tracePath), "older"));
    EXPECT_FALSE(contains(readFile(enginePath), "current"));
    EXPECT_TRUE(contains(readFile(tracePath), "current"));
    EXPECT_TRUE(contains(readFile(enginePath), "older"));
}

TEST_F(LogTest, SecondAppenderTakesLaterRecords) {
    std::string first = dir.file("first.log");
    std::string second = dir.file("second.log");
    TRACE_setDebugMode(3);
    TRACE_setAppender(first.c_str());
    TRACE_info("f", "one");
    // The switch takes the records that come after it. What was written before stays in the first
    // file and is not copied over.
    TRACE_setAppender(second.c_str());
    TRACE_info("f", "two");
    EXPECT_TRUE(contains(readFile(first), "one"));
    EXPECT_FALSE(contains(readFile(first), "two"));
    EXPECT_TRUE(contains(readFile(second), "two"));
    EXPECT_FALSE(contains(readFile(second), "one"));
}

TEST_F(LogTest, UnopenablePathFallsBackToStdout) {
    TRACE_setDebugMode(1);
    ENGINE_setDebugMode(1);
    // The folder chain does not exist, so the file cannot be opened. Both families are expected to
    // write to stdout instead.
    std::string missing = dir.file("no/such/folder/x.log");
    TRACE_setAppender(missing.c_str());
    ENGINE_setAppender(missing.c_str());
    CaptureStdout out;
    TRACE_error("f", "to stdout");
    ENGINE_error("older to stdout");
    std::string text = out.text();
    EXPECT_TRUE(contains(text, "\tMessage: to stdout\n"));
    EXPECT_TRUE(contains(text, "Message type ERROR: older to stdout\n"));
}

TEST_F(LogTest, NullAppenderMeansStdout) {
    std::string path = dir.file("x.log");
    ENGINE_setDebugMode(1);
    ENGINE_setAppender(path.c_str());
    // A nullptr after a path sends records back to stdout. The file opened by the first call stays
    // empty.
    ENGINE_setAppender(nullptr);
    CaptureStdout out;
    ENGINE_error("after");
    EXPECT_EQ(out.text(), "Message type ERROR: after\n");
    EXPECT_EQ(readFile(path), "");
}

TEST_F(LogTest, LogFileIsPrivate) {
    std::string path = dir.file("private.log");
    TRACE_setAppender(path.c_str());
    // Setting the appender alone must create the file before any record. Masked with 0777, its
    // mode must be exactly 0600, read and write for the owner only.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
