// M7M_union writes the layout earlier releases wrote, byte for byte, and
// M7M_divide gives both files back unchanged, whatever bytes they hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "m7m/m7m.h"
#include "halvard.h"
#include "m7m_fixture.h"
#include "temp_dir.h"

namespace {

using m7mtest::join;
using m7mtest::kBoundary;
using m7mtest::layout;
using m7mtest::split;

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST(M7mLayout, UnionWritesTheFixedLayoutByteForByte) {
    testkit::TempDir dir;
    const std::string envelope = randomBytes(3000, 1);
    const std::string timeMark = randomBytes(900, 2);
    const auto joined = join(dir, envelope, timeMark, "contract.pdf.p7m", "contract.pdf.p7m.tsr");
    ASSERT_EQ(joined.result, 0);
    EXPECT_EQ(joined.bytes, layout("contract.pdf.p7m", "contract.pdf.p7m.tsr", envelope, timeMark));
}

TEST(M7mLayout, NamesAreBaseNamesWithoutQuotesOrLineEnds) {
    struct Case {
        const char* name;
        std::string fileName;  // the input's own file name
        std::string header;    // what the headers carry
    };
    const Case cases[] = {
        {"backslash path", "C:\\docs\\a.pdf.p7m", "a.pdf.p7m"},
        {"quote", "a\"b.p7m", "ab.p7m"},
        {"line ends", "a\r\nContent-Type: x\rb.p7m", "aContent-Type: xb.p7m"},
        {"plain", "plain.p7m", "plain.p7m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const auto joined = join(dir, "ENV", "TSR", c.fileName, "mark.tsr");
        ASSERT_EQ(joined.result, 0);
        EXPECT_EQ(joined.bytes, layout(c.header, "mark.tsr", "ENV", "TSR"));
        const auto parsed = halvard::m7m::m7mParse(dir.file("joined.m7m").c_str(), false);
        EXPECT_EQ(parsed.status, 0);
        EXPECT_EQ(parsed.envelopeName, c.header);
        EXPECT_EQ(parsed.timeMarkName, "mark.tsr");
    }
}

TEST(M7mRoundTrip, BothFilesComeBackByteForByte) {
    struct Case {
        const char* name;
        std::string envelope;
        std::string timeMark;
    };
    const std::string big = randomBytes(300 * 1024, 3);
    const Case cases[] = {
        {"empty files", "", ""},
        {"one byte", "x", "y"},
        {"envelope ends in CR", "abc\r", "tsr\r"},
        {"envelope ends in LF", "abc\n", "tsr\n"},
        {"envelope ends in CR LF", "abc\r\n", "tsr\r\n"},
        {"envelope ends in -", "abc-", "tsr-"},
        {"envelope ends in --", "abc--", "--"},
        {"line ends everywhere", "\r\n\r\n\n\r", "\n\n\r\r"},
        {"boundary-like lines", "--Brenvikor\r\n--\r\n", "--BrenvikorSPA200\r\n"},
        {"binary, several blocks", big, randomBytes(5000, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const auto joined = join(dir, c.envelope, c.timeMark);
        ASSERT_EQ(joined.result, 0);
        EXPECT_EQ(m7mtest::boundaryOf(joined.bytes), kBoundary);
        const auto parts = split(dir, joined.bytes);
        ASSERT_EQ(parts.result, 0);
        EXPECT_TRUE(parts.envelope == c.envelope) << parts.envelope.size() << " bytes";
        EXPECT_TRUE(parts.timeMark == c.timeMark) << parts.timeMark.size() << " bytes";
    }
}

// A content holding the boundary text would end its part early: the writer
// then picks another boundary, and only then.
TEST(M7mRoundTrip, ContentHoldingTheBoundaryGetsAnotherBoundary) {
    struct Case {
        const char* name;
        std::string envelope;
        std::string timeMark;
    };
    const Case cases[] = {
        {"in the envelope", "before\r\n--BrenvikorSPA2008\r\nafter", "TSR"},
        {"in the time mark", "ENV", "x--BrenvikorSPA2008--\r\n"},
        {"bare text in both", "BrenvikorSPA2008", "aBrenvikorSPA2008b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const auto joined = join(dir, c.envelope, c.timeMark);
        ASSERT_EQ(joined.result, 0);
        const std::string boundary = m7mtest::boundaryOf(joined.bytes);
        EXPECT_NE(boundary, kBoundary);
        EXPECT_LE(boundary.size(), 70u);
        EXPECT_EQ(boundary.find('"'), std::string::npos);
        EXPECT_EQ(boundary.find("Signo"), std::string::npos);
        EXPECT_EQ(c.envelope.find(boundary), std::string::npos);
        EXPECT_EQ(joined.bytes, layout("doc.pdf.p7m", "doc.pdf.p7m.tsr", c.envelope, c.timeMark, boundary));
        const auto parts = split(dir, joined.bytes);
        ASSERT_EQ(parts.result, 0);
        EXPECT_EQ(parts.envelope, c.envelope);
        EXPECT_EQ(parts.timeMark, c.timeMark);
    }
}

// The closing boundary of the envelope part lands on every position around
// the seams of the reader's search blocks (which start at the part) and
// around the file's 512-byte blocks.
TEST(M7mRoundTrip, BoundaryAcrossBlockSeams) {
    const std::string head = layout("doc.pdf.p7m", "doc.pdf.p7m.tsr", "", "");
    const int64_t start = static_cast<int64_t>(head.find("\r\n\r\n", head.find("Signed envelope")) + 4);
    const int64_t block = static_cast<int64_t>(halvard::m7m::M7mInput::kBlock);
    const int64_t length = static_cast<int64_t>(kBoundary.size());
    // Seams as offsets from the part's start: the first two search blocks
    // (the second repeats length - 1 bytes of the first), then 512 and 1024
    // in the file.
    for (int64_t seam : {block, 2 * block - (length - 1), 512 - start, 1024 - start}) {
        for (int64_t at = seam - length - 1; at <= seam + 1; ++at) {
            // The boundary text follows the content and "\r\n--".
            const int64_t size = at - 4;
            SCOPED_TRACE(testing::Message() << "seam " << seam << ", envelope of " << size << " bytes");
            testkit::TempDir dir;
            const std::string envelope = randomBytes(static_cast<size_t>(size), static_cast<unsigned>(size));
            const auto joined = join(dir, envelope, "mark");
            ASSERT_EQ(joined.result, 0);
            ASSERT_EQ(joined.bytes.compare(static_cast<size_t>(start + at), kBoundary.size(), kBoundary), 0);
            const auto parts = split(dir, joined.bytes);
            ASSERT_EQ(parts.result, 0);
            EXPECT_TRUE(parts.envelope == envelope);
            EXPECT_EQ(parts.timeMark, "mark");
        }
    }
}

// Linux names may have 255 bytes; their header lines are longer than the
// 255 characters the reader once kept, and must still read back.
TEST(M7mRoundTrip, LongestFileNameReadsBack) {
    testkit::TempDir dir;
    const std::string name = std::string(251, 'n') + ".p7m";
    ASSERT_EQ(name.size(), 255u);
    const auto joined = join(dir, "ENVELOPE", "MARK", name, "m.tsr");
    ASSERT_EQ(joined.result, 0);
    const auto parsed = halvard::m7m::m7mParse(dir.file("joined.m7m").c_str(), false);
    ASSERT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.envelopeName, name);
    const auto parts = split(dir, joined.bytes);
    ASSERT_EQ(parts.result, 0);
    EXPECT_EQ(parts.envelope, "ENVELOPE");
    EXPECT_EQ(parts.timeMark, "MARK");
}

}  // namespace
