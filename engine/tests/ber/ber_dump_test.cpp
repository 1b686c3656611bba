// The dump of known structures, byte for byte, and the export's setting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ber_xml.h"
#include "capture_stdout.h"
#include "envelope/ber_dump.h"
#include "halvard.h"
#include "pki_kit.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace bertest {
namespace {

using testkit::der::fromHex;

// The declaration each expected dump begins with; its ISO-8859-1 encoding is how a file name that
// is not UTF-8 gets read back as characters.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Dumps with the default limits and returns the printed text; a nonzero result fails the calling
// test, but the text still comes back, so the comparison after it shows what was printed.
std::string dumpOf(const std::string& path) {
    std::string printed;
    EXPECT_EQ(halvard::ber::dumpFile(path, halvard::ber::DumpLimits{}, &printed), 0);
    return printed;
}

// Names the dump's file for a scope (NULL: unset).
class DumpFileVariable : public testkit::ScopedEnv {
public:
    explicit DumpFileVariable(const char* value) : ScopedEnv(halvard::ber::kBerDumpFileVariable, value) {}
};

// Each endoffset is one past the element's last byte, the indefinite [0] gets -1, and its two-byte
// EOC (11 to 13) also closes the SEQUENCE at 13; the one byte left after the top element is read
// as a short-form length, which gives the trailing lunghezza:5.
TEST(BerDump, KnownStructureGivesTheExactDocument) {
    testkit::TempDir dir;
    const std::string path = dir.file("small.der");
    // SEQUENCE { INTEGER 5, [0] indefinite { OCTET STRING "ab" } } and one
    // byte after it.
    testkit::writeFile(path, fromHex("30 0B 02 01 05 A0 80 04 02 61 62 00 00 05"));
    EXPECT_EQ(dumpOf(path), std::string(kDeclaration) + "<BERDOC file=\"" + path +
                                "\">"
                                "<SEQUENCE tag=\"16\" startoffset=\"0\" complex=\"1\" endoffset=\"13\">"
                                "<INTEGER tag=\"2\" startoffset=\"2\" complex=\"0\" endoffset=\"5\"/>"
                                "<CONT value=\"0\" startoffset=\"5\" complex=\"1\" endoffset=\"-1\">"
                                "<OCTECT_STRING tag=\"4\" startoffset=\"7\" complex=\"0\" endoffset=\"11\"/>"
                                "<EOC tag=\"0\" startoffset=\"11\" complex=\"0\" endoffset=\"13\"/>"
                                "</CONT></SEQUENCE></BERDOC>\n"
                                "lunghezza:5");
}

// Reserved universal numbers 14, 15 and 31 have no name, so berTagName gives "error" for them.
TEST(BerDump, TagNamesAndTheNextByteLine) {
    EXPECT_STREQ(halvard::ber::berTagName(4), "OCTECT_STRING");
    EXPECT_STREQ(halvard::ber::berTagName(13), "RELATIVE_OID");
    EXPECT_STREQ(halvard::ber::berTagName(16), "SEQUENCE");
    EXPECT_STREQ(halvard::ber::berTagName(30), "BMPSTRING");
    for (unsigned reserved : {14u, 15u, 31u}) EXPECT_STREQ(halvard::ber::berTagName(reserved), "error");

    struct Case {
        const char* name;
        std::string bytes;
        const char* tail;
    };
    // Each file is one two-byte element and at most one more byte, which the tail reads as a
    // length octet: none left gives -1, a value below 0x80 its own length, 0x80 the indefinite
    // form, and a higher one the count of length bytes to follow, so 0x82 gives 2 and 0xFF gives
    // 127.
    const Case cases[] = {
        {"end of file", fromHex("05 00"), "lunghezza:-1"},
        {"short form", fromHex("05 00 7F"), "lunghezza:127"},
        {"indefinite", fromHex("05 00 80"), "lunghezza indefinita"},
        {"long form", fromHex("05 00 82"), "next n bytes:2"},
        {"top value", fromHex("05 00 FF"), "next n bytes:127"},
    };
    testkit::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is rewritten for each case, so one temporary directory serves them all.
        testkit::writeFile(dir.file("f"), c.bytes);
        EXPECT_EQ(parseDump(dumpOf(dir.file("f"))).tail, c.tail);
    }
}

TEST(BerDump, UniversalContextAndReservedNumbers) {
    testkit::TempDir dir;
    // A SET with a UTF8String, a primitive [3], a reserved universal 14 and
    // the BMPString number.
    testkit::writeFile(dir.file("f"), fromHex("31 0A 0C 01 41 83 00 0E 00 1E 01 00"));
    Dump dump = parseDump(dumpOf(dir.file("f")));
    ASSERT_TRUE(dump.doc);
    // The top SET is the first child of the BERDOC root.
    xmlNode* set = children(xmlDocGetRootElement(dump.doc.get())).at(0);
    EXPECT_STREQ(reinterpret_cast<const char*>(set->name), "SET");
    auto items = children(set);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(items[0]->name), "UTF8STRING");
    EXPECT_STREQ(reinterpret_cast<const char*>(items[1]->name), "CONT");
    EXPECT_EQ(attr(items[1], "value"), "3");
    // A context-specific element carries its number in value, and the test expects its tag
    // attribute to be empty.
    EXPECT_EQ(attr(items[1], "tag"), "");
    EXPECT_STREQ(reinterpret_cast<const char*>(items[2]->name), "error");
    EXPECT_EQ(attr(items[2], "tag"), "14");
    // The reserved number is named error yet keeps its tag, and the test expects its motivo
    // attribute to be empty.
    EXPECT_EQ(attr(items[2], "motivo"), "");
    EXPECT_STREQ(reinterpret_cast<const char*>(items[3]->name), "BMPSTRING");
    // The BMPString ends at 12, the end of the 12-byte file, so the walk went on past the reserved
    // element.
    EXPECT_EQ(attr(items[3], "endoffset"), "12");
}

TEST(BerDump, PathThatIsNotUtf8ComesOutAsItsBytes) {
    testkit::TempDir dir;
    // The name holds a byte that is not valid UTF-8 on its own.
    const std::string path = dir.file("caf\xE9.der");
    testkit::writeFile(path, fromHex("05 00"));
    const std::string printed = dumpOf(path);
    // The printed file attribute carries the name's raw bytes.
    EXPECT_NE(printed.find("file=\"" + path + "\""), std::string::npos);
    Dump dump = parseDump(printed);
    ASSERT_TRUE(dump.doc);
    // Read back as ISO-8859-1: the same character.
    EXPECT_EQ(attr(xmlDocGetRootElement(dump.doc.get()), "file"), dir.file("caf\xC3\xA9.der"));
}

TEST(BerTestExport, PrintsTheConfiguredFile) {
    testkit::TempDir dir;
    const std::string path = dir.file("small.der");
    testkit::writeFile(path, fromHex("30 03 02 01 07"));
    DumpFileVariable setting(path.c_str());
    std::string printed;
    {
        // Only the export call is captured; the dumpOf below prints into a string, not to stdout.
        testkit::CaptureStdout out;
        EXPECT_EQ(BER_TEST(), TOLM_OK);
        printed = out.text();
    }
    // The export prints exactly what dumpFile gives for the same file with the default limits.
    EXPECT_EQ(printed, dumpOf(path));
    // The five bytes form one whole element, so no byte is left and the tail is -1.
    EXPECT_EQ(parseDump(printed).tail, "lunghezza:-1");
}

TEST(BerTestExport, NoFileMeansMinusOneAndNothingPrinted) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("locked"), fromHex("05 00"));
    // Mode 0 leaves the file unreadable to any user but root, hence the skipAsRoot case below.
    chmod(dir.file("locked").c_str(), 0);
    struct Case {
        const char* name;
        const char* value;  // NULL: unset
        bool skipAsRoot;
    };
    const std::string missing = dir.file("missing.der");
    const std::string locked = dir.file("locked");
    // Every case must return TOLM_FAIL and print nothing, the folder and /dev/zero included.
    const Case cases[] = {
        {"unset", nullptr, false},
        {"empty", "", false},
        {"missing file", missing.c_str(), false},
        {"a folder", dir.path().c_str(), false},
        {"a device that never ends", "/dev/zero", false},
        {"unreadable", locked.c_str(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipAsRoot && geteuid() == 0) continue;  // root reads it anyway
        DumpFileVariable setting(c.value);
        testkit::CaptureStdout out;
        EXPECT_EQ(BER_TEST(), TOLM_FAIL);
        EXPECT_EQ(out.text(), "");
    }
}

}  // namespace
}  // namespace bertest
