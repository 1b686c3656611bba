// The helpers the console tool shares with the Java bridge.
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "capture_stdout.h"
#include "client_helpers.h"
#include "temp_dir.h"

namespace {

// Outcome, converted text and captured standard output, compared field by field for each case.
struct Converted {
    bool ok;
    std::string text;
    std::string printed;
};

// fflush moves what ConvertInput printed out of stdio's buffer before the capture is read; the
// text is copied before xmlFree releases the result.
Converted convert(const char* text, const char* encoding) {
    testkit::CaptureStdout capture;
    xmlChar* out = ConvertInput(text, encoding);
    fflush(stdout);
    Converted result{out != nullptr, out != nullptr ? reinterpret_cast<char*>(out) : "", capture.text()};
    xmlFree(out);
    return result;
}

TEST(ConvertInput, LatinOneToUtf8AndRefusals) {
    std::string allHigh;
    std::string allHighUtf8;
    // Each byte 0x80..0xFF becomes two UTF-8 bytes, 0xC0 | c >> 6 then 0x80 | c & 0x3F, so 0xE9
    // gives 0xC3 0xA9; the 128 bytes yield 256, filling the 2 * length area ConvertInput allocates
    // besides the terminator.
    for (int c = 0x80; c <= 0xFF; ++c) {
        allHigh.push_back(static_cast<char>(c));
        allHighUtf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
        allHighUtf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    struct Case {
        const char* name;
        const char* text;
        const char* encoding;
        Converted expected;
    };
    // A NULL text returns before any handler is sought, so it prints nothing; a NULL encoding
    // finds no handler and prints empty quotes; empty text converts to empty text.
    const Case cases[] = {
        {"ASCII", "Carta 01", "ISO-8859-1", {true, "Carta 01", ""}},
        {"empty", "", "ISO-8859-1", {true, "", ""}},
        {"every high byte doubles", allHigh.c_str(), "ISO-8859-1", {true, allHighUtf8, ""}},
        {"NULL text", nullptr, "ISO-8859-1", {false, "", ""}},
        {"unknown encoding",
         "x",
         "NO-SUCH-ENCODING",
         {false, "", "ConvertInput: no encoding handler found for 'NO-SUCH-ENCODING'\n"}},
        // Known to iconv alone: such a handler has no direct input function.
        {"an encoding only iconv converts",
         "x",
         "KOI8-R",
         {false, "", "ConvertInput: no encoding handler found for 'KOI8-R'\n"}},
        {"no encoding", "x", nullptr, {false, "", "ConvertInput: no encoding handler found for ''\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted got = convert(c.text, c.encoding);
        EXPECT_EQ(got.ok, c.expected.ok);
        EXPECT_EQ(got.text, c.expected.text);
        EXPECT_EQ(got.printed, c.expected.printed);
    }
}

TEST(BoundedFormat, AResultThatDoesNotFitIsAFailure) {
    struct Case {
        const char* name;
        int size;
        const char* argument;
        int expected;
        std::string text;
    };
    // "/home/u/jlog.log" is 16 characters: size 17 holds it with its terminator, while at size 16
    // vsnprintf reports 16, which is not below the size, so the buffer is emptied; size 0 returns
    // before touching the buffer.
    const Case cases[] = {
        {"fits", 20, "/home/u", 16, "/home/u/jlog.log"},
        {"fits exactly with its terminator", 17, "/home/u", 16, "/home/u/jlog.log"},
        {"one byte short", 16, "/home/u", -1, ""},
        {"far too small", 1, "/home/u", -1, ""},
        {"no room at all", 0, "/home/u", -1, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[32] = "unchanged";
        EXPECT_EQ(boundedFormat(buffer, c.size, "%s/jlog.log", c.argument), c.expected);
        EXPECT_EQ(std::string(buffer), c.text);
    }
    EXPECT_EQ(boundedFormat(nullptr, 10, "%d", 1), -1);
}

// engineOpened is process-wide, so the test expects nothing earlier in the process to have left it
// at 1.
TEST(EngineFlag, OpenOnceCloseOnce) {
    testkit::TempDir dir;
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root + "/lib");
    testkit::writeFile(root + "/lib/tolmtoken.ini", "[PKCS11]\nNumTokens=0\n");
    EXPECT_EQ(engineOpened, 0);
    EXPECT_EQ(engineClose(), 0);  // nothing to stop
    // A root without settings still starts: the flag follows the start.
    EXPECT_EQ(engineOpenAt(root.c_str()), 0);
    EXPECT_EQ(engineOpened, 1);
    // The second open finds the flag at 1, skips Tolm_Initialize and returns 0.
    EXPECT_EQ(engineOpenAt(root.c_str()), 0);  // already started: no second start
    EXPECT_EQ(engineClose(), 0);
    EXPECT_EQ(engineOpened, 0);
    // A root without a token list does not start.
    testkit::TempDir empty;
    // A failed start leaves the flag at 0, so the following close calls nothing.
    EXPECT_LT(engineOpenAt(empty.path().c_str()), 0);
    EXPECT_EQ(engineOpened, 0);
    EXPECT_EQ(engineClose(), 0);
}

}  // namespace
