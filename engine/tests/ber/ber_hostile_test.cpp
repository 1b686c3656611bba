// Hostile files: every one ends the walk with an error element in a
// well-formed document; none loops, crashes or grows without bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ber_xml.h"
#include "envelope/ber_dump.h"
#include "pki_kit.h"
#include "temp_dir.h"

namespace bertest {
namespace {

using testkit::der::fromHex;

std::string repeat(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

Dump dumpBytes(const std::string& bytes, const halvard::ber::DumpLimits& limits = {}) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("hostile.ber"), bytes);
    std::string printed;
    EXPECT_EQ(halvard::ber::dumpFile(dir.file("hostile.ber"), limits, &printed), 0);
    return parseDump(printed);
}

TEST(BerHostile, EachCaseEndsWithItsErrorInAWellFormedDocument) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> reasons;  // every error motivo, in order
    };
    const Case cases[] = {
        // The format's own errors: the walk goes on after them.
        {"application tag, walk goes on", fromHex("30 05 61 05 00 02 00"), {"UNKNOW TAG"}},
        {"private tag", fromHex("30 02 E1 E2"), {"UNKNOW TAG", "UNKNOW TAG"}},
        {"four-byte length", fromHex("30 06 04 84 00 00 00 00"), {"BUFFER OWERFLOW"}},
        {"reserved length byte", fromHex("04 FF"), {"BUFFER OWERFLOW"}},
        // Where the walk must end.
        {"empty file", "", {}},
        {"tag without length", fromHex("30"), {"TRUNCATED"}},
        {"long length cut short", fromHex("04 83 01 00"), {"TRUNCATED"}},
        {"primitive past the end", fromHex("04 05 01 02"), {"TRUNCATED"}},
        {"definite parent past the end", fromHex("30 10 02 01 05"), {"TRUNCATED"}},
        {"child past its parent's end of file", fromHex("30 82 FF FF 30 82 FF F0 05 00"), {"TRUNCATED"}},
        {"indefinite without end-of-contents", fromHex("30 80 02 01 05"), {"TRUNCATED"}},
        {"indefinite cut in its end-of-contents", fromHex("30 80 02 01 05 00"), {"TRUNCATED"}},
        {"indefinite inside definite, no end", fromHex("30 04 24 80 04 00"), {"TRUNCATED"}},
        {"nesting beyond the cap", repeat(fromHex("30 80"), 100000), {"TOO DEEP"}},
        {"definite nesting beyond the cap", repeat(fromHex("30 81 FF"), 2000), {"TOO DEEP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dump dump = dumpBytes(c.bytes);
        ASSERT_TRUE(dump.doc) << dump.xml;
        EXPECT_EQ(errorReasons(dump), c.reasons) << dump.xml;
        EXPECT_LE(maxDepth(dump), 64 + 1);
    }
}

TEST(BerHostile, EndOfContentsIsLookedForBeforeTheFirstChild) {
    Dump dump = dumpBytes(fromHex("30 80 00 00"));
    ASSERT_TRUE(dump.doc);
    xmlNode* sequence = children(xmlDocGetRootElement(dump.doc.get())).at(0);
    auto inside = children(sequence);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(inside[0]->name), "EOC");
    EXPECT_EQ(attr(inside[0], "startoffset"), "2");
    EXPECT_EQ(attr(inside[0], "endoffset"), "4");
    EXPECT_EQ(dump.tail, "lunghezza:-1");
}

TEST(BerHostile, NestingStopsAtTheCap) {
    halvard::ber::DumpLimits limits;
    limits.maxDepth = 5;
    Dump dump = dumpBytes(repeat(fromHex("30 80"), 10), limits);
    ASSERT_TRUE(dump.doc);
    EXPECT_EQ(errorReasons(dump), std::vector<std::string>{"TOO DEEP"});
    // Five SEQUENCE levels and the error inside the last one.
    EXPECT_EQ(maxDepth(dump), 6);
}

TEST(BerHostile, TheXmlTextIsCapped) {
    // 50000 NULLs in one indefinite SEQUENCE: megabytes of XML
    // uncapped.
    const std::string bytes = fromHex("30 80") + repeat(fromHex("05 00"), 50000) + fromHex("00 00");
    halvard::ber::DumpLimits limits;
    limits.maxXmlBytes = 64 * 1024;
    Dump dump = dumpBytes(bytes, limits);
    ASSERT_TRUE(dump.doc);
    EXPECT_EQ(errorReasons(dump), std::vector<std::string>{"OUTPUT TOO LARGE"});
    // The check trails the writer by its output chunk.
    EXPECT_LT(dump.xml.size(), limits.maxXmlBytes + 16 * 1024);

    Dump whole = dumpBytes(bytes);
    ASSERT_TRUE(whole.doc);
    EXPECT_TRUE(errorReasons(whole).empty());
    EXPECT_EQ(children(children(xmlDocGetRootElement(whole.doc.get())).at(0)).size(), 50001u);
}

TEST(BerHostile, RandomBytesNeverBreakTheDocument) {
    // A fixed pseudo-random sequence, so a failure repeats.
    uint32_t state = 0x2545F491u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int round = 0; round < 300; ++round) {
        std::string bytes(1 + next() % 200, '\0');
        for (char& b : bytes) b = static_cast<char>(next() & 0xFF);
        // Start most rounds with a constructed tag so the walk goes deep.
        if (round % 3 != 0) bytes[0] = static_cast<char>(round % 2 == 0 ? 0x30 : 0xA0);
        SCOPED_TRACE(testkit::der::toHex(bytes));
        Dump dump = dumpBytes(bytes);
        ASSERT_TRUE(dump.doc) << dump.xml;
    }
}

}  // namespace
}  // namespace bertest
