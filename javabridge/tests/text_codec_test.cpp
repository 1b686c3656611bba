// The text conversions of the bridge, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "text_codec.h"

namespace {

std::string toUtf8(const std::u16string& units) {
    const size_t size = malvoc::utf8Size(units.data(), units.size());
    if (size == malvoc::kNotConvertible) return "<refused>";
    std::string out(size, '\0');
    malvoc::writeUtf8(units.data(), units.size(), out.data());
    return out;
}

std::u16string decode(const std::string& bytes) {
    return malvoc::decodeLibraryText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(TextCodec, JavaTextsBecomeStandardUtf8) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"ASCII", u"C:/dati/file.p7m", "C:/dati/file.p7m"},
        {"two bytes", u"\u00E8\u00FC", "\xC3\xA8\xC3\xBC"},
        {"three bytes", u"\u20AC\uFFFD", "\xE2\x82\xAC\xEF\xBF\xBD"},
        {"surrogate pair joined", u"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {"highest character", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "?"},
        {"pair in the wrong order", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "??"},
        {"high surrogate at the end", std::u16string(u"x") + char16_t(0xDBFF), "x?"},
        {"U+0000 is refused", std::u16string(u"a") + char16_t(0) + u"b", "<refused>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.units), c.utf8);
    }
}

TEST(TextCodec, LibraryTextsAreDecodedSequenceBySequence) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;
    };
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
        {"cut sequence, then ASCII", "\xE2\x82" "A", u"\u00E2\u0082A"},
        {"cut at the end", "ok\xF0\x9D\x84", u"ok\u00F0\u009D\u0084"},
        {"lone continuation byte", "\x80", u"\u0080"},
        {"U+FFFF as UTF-8", "\xEF\xBF\xBF", u"\uFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string units = decode(c.bytes);
        EXPECT_EQ(units, c.units);
        EXPECT_LE(units.size(), c.bytes.size());
    }
}

TEST(TextCodec, EveryByteStringRoundTripsThroughTheDecoderWhenItIsUtf8) {
    // Valid UTF-8 comes back byte for byte through Java and out again.
    const std::string texts[] = {"", "plain", "\xC3\xA0\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xF4\x8F\xBF\xBF\x7F"};
    for (const std::string& text : texts) EXPECT_EQ(toUtf8(decode(text)), text);
}

}  // namespace
