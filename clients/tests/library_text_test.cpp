// The decoder of library texts shared by the clients: every well-formed
// UTF-8 sequence as its character, every other byte as ISO-8859-1.
#include <gtest/gtest.h>

#include <string>

#include "library_text.h"

namespace {

// Reinterpreting as unsigned hands bytes 0x80 and above to the decoder as their values 128..255.
const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }
std::u16string decode(const std::string& bytes) { return decodeLibraryText(bytesOf(bytes), bytes.size()); }
std::u32string decodeCharacters(const std::string& bytes) {
    return decodeLibraryCharacters(bytesOf(bytes), bytes.size());
}

// The same surrogate split as decodeLibraryText, so the code-point result checks against the same
// expected units: U+1D11E minus 0x10000 is 0xD11E, giving 0xD834 and 0xDD1E.
std::u16string toUtf16(const std::u32string& characters) {
    std::u16string out;
    for (char32_t c : characters) {
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

TEST(LibraryText, DecodedSequenceBySequence) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;
    };
    // Where a sequence is refused only its lead is taken alone: in E0 80 AF, 80 is below E0's A0
    // floor, so all three bytes come out as their ISO-8859-1 values; in the mixed case C3 A8 is
    // UTF-8 and the lone E8 is ISO-8859-1, both U+00E8.
    const Case cases[] = {
        {"ASCII", "KO", u"KO"},
        {"UTF-8", "Niccol\xC3\xB2 \xE2\x82\xAC", u"Niccol\u00F2 \u20AC"},
        {"supplementary character", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"ISO-8859-1", "Forl\xEC", u"Forl\u00EC"},
        {"mixed, field by field", "\xC3\xA8-\xE8", u"\u00E8-\u00E8"},
        {"C0 and C1 are never leads", "\xC0\xAF\xC1\xBF", u"\u00C0\u00AF\u00C1\u00BF"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\u00E0\u0080\u00AF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u0080"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
        {"F5 lead", "\xF5\x80\x80\x80", u"\u00F5\u0080\u0080\u0080"},
        {"cut sequence, then ASCII",
         "\xE2\x82"
         "A",
         u"\u00E2\u0082A"},
        {"cut at the end", "ok\xF0\x9D\x84", u"ok\u00F0\u009D\u0084"},
        {"lone continuation byte", "\x80", u"\u0080"},
        {"U+FFFF as UTF-8", "\xEF\xBF\xBF", u"\uFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string units = decode(c.bytes);
        EXPECT_EQ(units, c.units);
        // A four-byte sequence gives two units and every other step one unit for one byte or more,
        // so the unit count never exceeds the byte count.
        EXPECT_LE(units.size(), c.bytes.size());
        // The same characters as code points.
        const std::u32string characters = decodeCharacters(c.bytes);
        EXPECT_EQ(toUtf16(characters), c.units);
        EXPECT_LE(characters.size(), c.bytes.size());
    }
}

}  // namespace
