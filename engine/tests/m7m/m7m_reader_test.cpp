// The ".m7m" reader on files of other producers and on hostile ones: what it
// takes, what it refuses, and that it never reads or reports outside the
// file, however the bytes are cut or changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>

#include "m7m/m7m.h"
#include "halvard.h"
#include "m7m_fixture.h"
#include "temp_dir.h"

namespace {

using m7mtest::Foreign;
using m7mtest::foreign;
using m7mtest::split;

// The envelope holds a CR LF and the time mark a lone LF inside their bodies. A reader that
// rewrites line ends inside a part would change them and fail the comparisons.
const std::string kEnvelope = "ENVELOPE\r\nbytes";
const std::string kTimeMark = "TIME\nMARK";

// A new file each time: ext4 flushes a file truncated and rewritten in place
// when it is closed, which would make these loops crawl.
void freshFile(const std::string& path, const std::string& bytes) {
    unlink(path.c_str());
    testkit::writeFile(path, bytes);
}

// A default shape with only the line end changed.
Foreign withEnd(const std::string& lineEnd) {
    Foreign f;
    f.lineEnd = lineEnd;
    return f;
}

TEST(M7mReader, LayoutsItTakes) {
    struct Case {
        const char* name;
        Foreign shape;
    };
    Foreign nextLine;
    // The boundary parameter sits on a folded line that starts with a tab, and the version header
    // is in another letter case.
    nextLine.topHeaders =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"" + m7mtest::kBoundary + "\"\r\n";
    Foreign response;
    // timestamp-response is expected to be taken like timestamp-reply.
    response.timeMarkHeaders = "Content-Type: application/timestamp-response; name=\"a.tsr\"\r\n";
    Foreign extraPartHeaders;
    // A lower-case header name, an extra Content-Disposition and a 3000-character
    // Content-Description, all in one part.
    extraPartHeaders.envelopeHeaders =
        "content-type: application/pkcs7-mime\r\nContent-Disposition: attachment\r\n"
        "Content-Description: " +
        std::string(3000, 'd') + "\r\n";
    // base64 is declared but the body is raw. The test expects the bytes back unchanged, so the
    // declaration only needs to be accepted.
    Foreign base64;
    base64.timeMarkHeaders = "Content-Type: application/timestamp-reply\r\nContent-Transfer-Encoding: base64\r\n";
    Foreign timeMarkFirst;
    // Kept out of the cases array because its expected outputs are swapped.
    timeMarkFirst.envelopeHeaders = "Content-Type: application/timestamp-reply; name=\"first.tsr\"\r\n";
    timeMarkFirst.timeMarkHeaders = "Content-Type: application/pkcs7-mime; name=\"second.p7m\"\r\n";
    const Case cases[] = {
        {"CR LF", withEnd("\r\n")},
        {"LF only", withEnd("\n")},
        {"boundary on the next line", nextLine},
        {"timestamp-response type", response},
        {"lower-case and long part headers", extraPartHeaders},
        {"base64 transfer encoding", base64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, since split always writes to the same file names.
        testkit::TempDir dir;
        const auto parts = split(dir, foreign(c.shape, kEnvelope, kTimeMark));
        ASSERT_EQ(parts.result, 0);
        EXPECT_EQ(parts.envelope, kEnvelope);
        EXPECT_EQ(parts.timeMark, kTimeMark);
    }
    // The time mark is found by its type, not its place.
    testkit::TempDir dir;
    // The first part is typed as a time stamp, so its body, kEnvelope, comes out as the time mark,
    // and the second part's body comes out as the envelope.
    const auto swapped = split(dir, foreign(timeMarkFirst, kEnvelope, kTimeMark));
    ASSERT_EQ(swapped.result, 0);
    EXPECT_EQ(swapped.timeMark, kEnvelope);
    EXPECT_EQ(swapped.envelope, kTimeMark);
}

TEST(M7mReader, LayoutsItRefuses) {
    struct Case {
        const char* name;
        Foreign shape;
    };
    Foreign subject;
    // A top header outside the accepted set, here Subject, makes the whole file refused.
    subject.topHeaders = "Mime-Version: 1.0\r\nSubject: a mark\r\nContent-Type: multipart/mixed; boundary=\"" +
                         m7mtest::kBoundary + "\"\r\n";
    Foreign notMixed;
    notMixed.topHeaders = "Content-Type: multipart/signed; boundary=\"" + m7mtest::kBoundary + "\"\r\n";
    Foreign unquoted;
    // The same boundary without quotes is refused.
    unquoted.topHeaders = "Content-Type: multipart/mixed; boundary=" + m7mtest::kBoundary + "\r\n";
    Foreign noBoundary;
    noBoundary.topHeaders = "Content-Type: multipart/mixed;\r\n charset=x\r\n";
    Foreign noContentType;
    noContentType.topHeaders = "Mime-Version: 1.0\r\n";
    Foreign longBoundary;
    // A boundary of 101 characters is refused while the default one is taken.
    longBoundary.boundary = std::string(101, 'b');
    Foreign sevenBit;
    // 7bit is refused, while binary and base64 are taken in the test above.
    sevenBit.timeMarkHeaders = "Content-Type: application/timestamp-reply\r\nContent-Transfer-Encoding: 7bit\r\n";
    Foreign unknownPartHeader;
    // A part header the reader does not know, even next to a valid Content-Type, refuses the file.
    unknownPartHeader.envelopeHeaders = "Content-Type: application/pkcs7-mime\r\nX-Note: hello\r\n";
    Foreign twoEnvelopes;
    // Both parts are typed as envelopes, so no part is a time mark.
    twoEnvelopes.timeMarkHeaders = "Content-Type: application/pkcs7-mime\r\n";
    Foreign noTypes;
    noTypes.envelopeHeaders = "Content-Description: one\r\n";
    noTypes.timeMarkHeaders = "Content-Description: two\r\n";
    const Case cases[] = {
        {"extra Subject top header", subject}, {"not multipart/mixed", notMixed},
        {"unquoted boundary", unquoted},       {"no boundary", noBoundary},
        {"no Content-Type", noContentType},    {"boundary of 101 characters", longBoundary},
        {"7bit transfer encoding", sevenBit},  {"unknown part header", unknownPartHeader},
        {"only envelope parts", twoEnvelopes}, {"parts without a type", noTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const auto parts = split(dir, foreign(c.shape, kEnvelope, kTimeMark));
        // Every refused shape must return 1 and leave neither output behind.
        EXPECT_EQ(parts.result, 1);
        EXPECT_FALSE(parts.envelopeWritten);
        EXPECT_FALSE(parts.timeMarkWritten);
    }
}

TEST(M7mReader, PartWithoutItsClosingBoundaryIsNotCutAtTheEnd) {
    // The rfind finds the start of the closing line, so cut keeps the time mark's body and its CR
    // LF but no boundary after them. The reader must refuse rather than end the part at the end of
    // the file.
    const std::string whole = m7mtest::layout("a.p7m", "a.tsr", kEnvelope, kTimeMark);
    // Everything up to the time mark's closing boundary, which is missing.
    const std::string cut = whole.substr(0, whole.rfind("--" + m7mtest::kBoundary + "--"));
    testkit::TempDir dir;
    const auto parts = split(dir, cut);
    EXPECT_EQ(parts.result, 1);
    EXPECT_FALSE(parts.envelopeWritten);
}

// Boundaries holding "Signo" end their line with exactly one character; any
// other boundary takes CR LF as one line end. A file whose boundary lines end
// in a lone CR therefore reads with a Signo boundary only.
TEST(M7mReader, SignoBoundariesTakeAOneCharacterLineEnd) {
    struct Case {
        const char* name;
        std::string boundary;
        std::string boundaryLineEnd;
        std::string lineEnd;
        int result;
    };
    // With the same Signo boundary, a lone CR and an LF read but CR LF is refused; the other
    // boundary reads only with CR LF. So each kind of boundary takes only its own form of line
    // end.
    const Case cases[] = {
        {"Signo, lone CR", "----=_Part_Signo_4711", "\r", "\r\n", 0},
        {"other, lone CR", "----=_Part_Other_4711", "\r", "\r\n", 1},
        {"Signo, LF", "----=_Part_Signo_4711", "\n", "\n", 0},
        {"Signo, CR LF", "----=_Part_Signo_4711", "\r\n", "\r\n", 1},
        {"other, CR LF", "----=_Part_Other_4711", "\r\n", "\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Foreign shape;
        shape.boundary = c.boundary;
        shape.boundaryLineEnd = c.boundaryLineEnd;
        shape.lineEnd = c.lineEnd;
        testkit::TempDir dir;
        const auto parts = split(dir, foreign(shape, kEnvelope, kTimeMark));
        ASSERT_EQ(parts.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(parts.envelope, kEnvelope);
            EXPECT_EQ(parts.timeMark, kTimeMark);
        }
    }
}

TEST(M7mReader, LineReading) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;  // "<none>" for a malformed line
    };
    // A last line without a line end is still returned, and a read after the final line returns
    // none. A lone CR is dropped inside a line but makes the line malformed at its start.
    const Case cases[] = {
        {"CR LF and LF", "a\r\nb\nc", {"a", "b", "c", "<none>"}},
        {"empty lines", "\r\n\n", {"", "", "<none>"}},
        {"lone CR inside a line is dropped", "a\rb\r\n", {"ab", "<none>"}},
        {"lone CR at the start is malformed", "\rab\r\n", {"<none>"}},
        {"CR at the end of the file", "ab\r", {"ab", "<none>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::writeFile(dir.file("f"), c.bytes);
        halvard::m7m::M7mInput in;
        ASSERT_TRUE(in.open(dir.file("f").c_str()));
        for (const std::string& expected : c.lines) {
            const auto line = halvard::m7m::mimeReadLine(in);
            EXPECT_EQ(line ? *line : "<none>", expected);
        }
    }
    // A long line is read to its end, its start kept.
    testkit::TempDir dir;
    testkit::writeFile(dir.file("f"), std::string(5000, 'x') + "\r\nnext\r\n");
    halvard::m7m::M7mInput in;
    ASSERT_TRUE(in.open(dir.file("f").c_str()));
    // Only the first kHeaderLineKeep characters are returned, but the read goes on to the CR LF,
    // so the next read starts at "next".
    EXPECT_EQ(halvard::m7m::mimeReadLine(in), std::string(halvard::m7m::kHeaderLineKeep, 'x'));
    EXPECT_EQ(halvard::m7m::mimeReadLine(in), std::string("next"));
}

// Every prefix of a file and random damage: the reader never fails hard,
// and what it reports lies inside the file and, when it reads the file, is
// what the file holds.
TEST(M7mReaderHostile, TruncatedAtEveryByte) {
    // The envelope body holds "\r\n--x", which starts like a boundary line, and the time mark ends
    // in '-'. Cuts near these bytes test that neither is taken for a boundary.
    const std::string whole = m7mtest::layout("a.p7m", "a.tsr", "ENV\r\n--x", "TSR-");
    testkit::TempDir dir;
    const std::string path = dir.file("cut.m7m");
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        freshFile(path, whole.substr(0, n));
        // A fresh file for each prefix length, from the empty file up to one byte short of the
        // whole.
        const auto record = halvard::m7m::m7mParse(path.c_str(), true);
        if (record.status != 0) continue;
        // Only a cut inside the final closing line can still read.
        EXPECT_GE(n, whole.rfind(m7mtest::kBoundary + "--"));
        // The reported bounds are file offsets, so substr of whole must give back exactly the two
        // bodies.
        EXPECT_EQ(whole.substr(record.envelope.start, record.envelope.end - record.envelope.start), "ENV\r\n--x");
        EXPECT_EQ(whole.substr(record.timeMark.start, record.timeMark.end - record.timeMark.start), "TSR-");
    }
}

TEST(M7mReaderHostile, RandomDamageStaysInsideTheFile) {
    const std::string whole = m7mtest::layout("a.p7m", "a.tsr", std::string(700, 'E') + "\r\n", std::string(300, 'T'));
    // The fixed seed makes the 3000 damaged files the same on every run.
    std::mt19937 generator(20240701);
    testkit::TempDir dir;
    const std::string path = dir.file("damaged.m7m");
    // Bytes that matter to the MIME syntax, plus NUL and a plain letter.
    const char alphabet[] = {'\r', '\n', '-', '"', 'B', '=', ':', ' ', '\0', 'x'};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = whole;
        // One to four edits per round, each chosen at random: overwrite one byte, erase 1 to 8
        // bytes (erase stops at the end of the string), or insert one byte.
        const int changes = 1 + static_cast<int>(generator() % 4);
        for (int i = 0; i < changes; ++i) {
            const size_t at = generator() % bytes.size();
            switch (generator() % 3) {
                case 0:
                    bytes[at] = alphabet[generator() % sizeof alphabet];
                    break;
                case 1:
                    bytes.erase(at, 1 + generator() % 8);
                    break;
                default:
                    bytes.insert(at, 1, alphabet[generator() % sizeof alphabet]);
                    break;
            }
            // An erase can empty the string. Refilling it keeps the next generator() %
            // bytes.size() from dividing by zero.
            if (bytes.empty()) bytes = "x";
        }
        freshFile(path, bytes);
        const auto record = halvard::m7m::m7mParse(path.c_str(), true);
        if (record.status != 0) continue;
        const int64_t size = static_cast<int64_t>(bytes.size());
        // Each accepted part must start at or after 0, end no earlier than it starts, and end
        // within the damaged file's size.
        for (const auto& part : {record.envelope, record.timeMark}) {
            EXPECT_LE(0, part.start);
            EXPECT_LE(part.start, part.end);
            EXPECT_LE(part.end, size);
        }
        EXPECT_EQ(record.digestLength, 0u) << "no time mark in these bytes";
    }
}

TEST(M7mReaderHostile, EmptyPartRightAfterTheHeaders) {
    // A producer that puts the boundary right after the empty line.
    const std::string bytes =
        "Content-Type: multipart/mixed; boundary=\"B0\"\r\n\r\n--B0\r\n"
        "Content-Type: application/pkcs7-mime\r\n\r\n--B0\r\n"
        "Content-Type: application/timestamp-reply\r\n\r\nT\r\n--B0--\r\n";
    testkit::TempDir dir;
    // The envelope part has no body bytes and no CR LF before the next boundary line, yet the file
    // is taken with an empty envelope.
    const auto parts = split(dir, bytes);
    ASSERT_EQ(parts.result, 0);
    EXPECT_EQ(parts.envelope, "");
    EXPECT_EQ(parts.timeMark, "T");
}

}  // namespace
