// Texts by id from the installation's language table.
#include <gtest/gtest.h>

#include <string>

#include "ostrova.h"
#include "temp_dir.h"
#include "text_conversion.h"

namespace {

class LanguageTable : public ::testing::Test {
protected:
    // Writes to the same file each time and loads it into the same app. A later load therefore
    // replaces the table that an earlier one loaded, or keeps it if that load is refused.
    bool load(const std::string& xml) {
        testkit::writeFile(dir.file("languages.xml"), xml);
        return app.LoadLanguages(FromUtf8(dir.file("languages.xml").c_str()));
    }

    testkit::TempDir dir;
    Ostrova app;
};

TEST_F(LanguageTable, TextsAreFoundByTheirId) {
    struct Case {
        const char* name;
        std::string body;  // the root's children
        std::string id;
        std::string text;
    };
    // The cases fix the lookup rules. Trailing blanks in the id attribute are ignored, but those
    // in the asked id are not, and leading blanks count. Only direct children named entry with an
    // id attribute match, and names are case sensitive. Among duplicate ids, the first non-empty
    // text wins.
    const Case cases[] = {
        {"plain", "<entry id=\"1\">\xC3\xA0</entry>", "1", "\xC3\xA0"},
        {"trailing blanks in the attribute match", "<entry id=\"2  \">\xC3\xA8</entry>", "2", "\xC3\xA8"},
        {"trailing blanks in the asked id do not", "<entry id=\"2\">\xC3\xA8</entry>", "2 ", ""},
        {"leading blanks count", "<entry id=\" 2\">\xC3\xA8</entry>", "2", ""},
        {"first non-empty of two", "<entry id=\"1\"></entry><entry id=\"1\">a</entry><entry id=\"1\">b</entry>", "1",
         "a"},
        {"another element is skipped", "<voce id=\"1\">no</voce><entry id=\"1\">s\xC3\xAC</entry>", "1", "s\xC3\xAC"},
        {"id not the first attribute", "<entry lang=\"it\" id=\"1\">x</entry>", "1", "x"},
        {"names are case sensitive", "<Entry id=\"1\">x</Entry><entry ID=\"1\">y</entry>", "1", ""},
        {"no such id", "<entry id=\"1\">x</entry>", "3", ""},
        {"grandchildren do not count", "<group><entry id=\"1\">x</entry></group>", "1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads a whole new document, so what it finds comes from its own body only.
        ASSERT_TRUE(load("<?xml version=\"1.0\" encoding=\"UTF-8\"?><languages>" + c.body + "</languages>"));
        // The result is compared as bytes. An id that is not found gives the empty string.
        EXPECT_EQ(LocalBytes(app.GetText(c.id)), c.text);
    }
}

TEST_F(LanguageTable, AnyRootNameIsAccepted) {
    ASSERT_TRUE(load("<testi><entry id=\"2\">\xC3\xA8</entry></testi>"));
    EXPECT_EQ(LocalBytes(app.GetText("2")), "\xC3\xA8");
}

TEST_F(LanguageTable, ATableNestedTooDeepDoesNotLoad) {
    // The entry ends up at depth + 1, counting the root as 1. The call below passes c.depth - 1,
    // so for 257: nested(256) writes 255 g elements, and root + 255 + entry puts the entry at 257.
    // The trailing comment makes each document's text differ.
    auto nested = [](size_t depth) {
        std::string xml = "<languages>";
        for (size_t i = 1; i < depth; ++i) xml += "<g>";
        xml += "<entry id=\"1\">x</entry>";
        for (size_t i = 1; i < depth; ++i) xml += "</g>";
        return xml + "</languages><!-- " + std::to_string(depth) + " -->";
    };
    struct Case {
        size_t depth;  // of the entry element
        bool loads;
    };
    // The limit falls between 256 levels, which still load, and 257, which are refused; a far
    // deeper document is refused as well.
    const Case cases[] = {{100, true}, {256, true}, {257, false}, {160000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(load(nested(c.depth - 1)), c.loads);
    }
    // A refused table leaves the one loaded before.
    ASSERT_TRUE(load("<languages><entry id=\"1\">x</entry></languages>"));
    EXPECT_FALSE(load(nested(160000)));
    EXPECT_EQ(LocalBytes(app.GetText("1")), "x");
}

TEST_F(LanguageTable, AMalformedOrMissingTableDoesNotLoad) {
    EXPECT_FALSE(load("<languages><entry id=\"1\">x</languages>"));
    EXPECT_FALSE(load(""));
    EXPECT_FALSE(app.LoadLanguages(FromUtf8(dir.file("missing.xml").c_str())));
    // Only failed loads have happened, so no table is loaded and every id gives the empty string.
    EXPECT_EQ(app.GetText("1"), "");
}

}  // namespace
