// The library's bytes and the desktop's texts, byte for byte; also run
// under LC_ALL=C, where the toolkit's own conversion would lose them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "secret_text.h"
#include "text_conversion.h"

namespace {

// Builds a text from explicit code points, so that expected texts do not depend on how the source
// file's bytes are read.
wxString codePoints(std::initializer_list<wxUint32> characters) {
    wxString text;
    for (wxUint32 c : characters) text += wxUniChar(c);
    return text;
}

std::string localCopy(const wxString& text) {
    // ToLocalCString hands back a buffer the caller must release with free; the unique_ptr frees
    // it after the std::string copy is made.
    std::unique_ptr<char, decltype(&free)> copy(ToLocalCString(text), free);
    return copy.get();
}

TEST(TextConversion, LibraryBytesReadAsUtf8WhereTheyAreAndAsLatin1Elsewhere) {
    struct Case {
        const char* name;
        std::string bytes;
        wxString text;          // FromUtf8 and FromLocal
        std::string backAgain;  // ToLocalCString of that text
    };
    // Valid UTF-8 sequences decode as UTF-8, and any byte outside one becomes the code point of
    // its own value. For example, "Forl" plus byte 0xE9 reads as five characters, and converting
    // back writes 0xE9 as two UTF-8 bytes, so such a round trip does not give back the same bytes.
    const Case cases[] = {
        {"ASCII", "Carta 01", "Carta 01", "Carta 01"},
        {"e acute", "\xC3\xA9", codePoints({0xE9}), "\xC3\xA9"},
        {"euro", "\xE2\x82\xAC", codePoints({0x20AC}), "\xE2\x82\xAC"},
        {"lone 0xE9", "Forl\xE9", codePoints({'F', 'o', 'r', 'l', 0xE9}), "Forl\xC3\xA9"},
        {"mixed", "\xC3\xA9-\xE9", codePoints({0xE9, '-', 0xE9}), "\xC3\xA9-\xC3\xA9"},
        {"overlong", "\xC0\xAF", codePoints({0xC0, 0xAF}), "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", codePoints({0xED, 0xA0, 0x80}), "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"cut", "\xE2\x82", codePoints({0xE2, 0x82}), "\xC3\xA2\xC2\x82"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FromUtf8(c.bytes.c_str()), c.text);
        // FromLocal must agree with FromUtf8 whatever locale the test runs under.
        EXPECT_EQ(FromLocal(c.bytes.c_str()), c.text);
        EXPECT_EQ(localCopy(c.text), c.backAgain);
    }
    EXPECT_EQ(FromUtf8(nullptr), "");
    EXPECT_EQ(FromLocal(nullptr), "");
}

TEST(TextConversion, Latin1IsByteForByte) {
    EXPECT_EQ(FromLatin1("Forl\xEC"), codePoints({'F', 'o', 'r', 'l', 0xEC}));
    // FromLatin1 never decodes UTF-8: two bytes that would form one UTF-8 character stay two
    // characters.
    EXPECT_EQ(FromLatin1("\xC3\xA9"), codePoints({0xC3, 0xA9}));
    EXPECT_EQ(FromLatin1(nullptr), "");
}

TEST(TextConversion, CharactersUtf8CannotHoldBecomeQuestionMarks) {
    // A lone surrogate has no UTF-8 form and becomes '?', while a character above the 16-bit range
    // still encodes as four bytes.
    EXPECT_EQ(localCopy(codePoints({'a', 0xD800, 'b'})), "a?b");
    EXPECT_EQ(localCopy(codePoints({0x1D11E})), "\xF0\x9D\x84\x9E");
}

TEST(TextConversion, RecordFieldsAreReadWithinTheirWidth) {
    struct {
        char field[4];
        char next[4];
    } record = {{'a', 'b', 'c', 'd'}, {'x', 0, 0, 0}};
    // The field is full and has no terminator, so reading must stop at its four bytes and not run
    // on into next.
    EXPECT_EQ(FromLocalField(record.field), "abcd");
}

TEST(TextConversion, ALabelIsRepairedOnlyWhenItsBytesAreUtf8) {
    struct Case {
        const char* name;
        wxString label;
        wxString repaired;
    };
    // A label is decoded only when every character is at most U+00FF and those values form valid
    // UTF-8. A single character above U+00FF leaves the whole label as it was.
    const Case cases[] = {
        {"UTF-8 stored byte by byte", codePoints({0xC3, 0xA8}), codePoints({0xE8})},
        {"already right", codePoints({0xE8}), codePoints({0xE8})},
        {"above U+00FF", codePoints({0x20AC}), codePoints({0x20AC})},
        {"mixed with a character above U+00FF", codePoints({0xC3, 0xA8, 0x20AC}), codePoints({0xC3, 0xA8, 0x20AC})},
        {"ASCII", "Attenzione", "Attenzione"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RepairUtf8Label(c.label), c.repaired);
    }
}

}  // namespace

namespace {

// A typed secret has one owner: never copied, emptied where it moves from.
TEST(SecretText, HasOneOwnerAtATime) {
    static_assert(!std::is_copy_constructible_v<desktop::SecretText>);
    static_assert(!std::is_copy_assignable_v<desktop::SecretText>);
    desktop::SecretText typed(wxString("12345678"));
    EXPECT_FALSE(typed.cancelled());
    desktop::SecretText taken(std::move(typed));
    EXPECT_EQ(taken, "12345678");
    // Moving out leaves the source empty, so the secret is not left behind in it.
    EXPECT_TRUE(typed.text().empty());
    typed = desktop::SecretText(wxString("-1"));
    // The text "-1" is what marks a cancelled entry, and that mark moves with the secret.
    EXPECT_TRUE(typed.cancelled());
    taken = std::move(typed);
    EXPECT_TRUE(taken.cancelled());
    EXPECT_TRUE(typed.text().empty());
}

}  // namespace
