// The bridge's UTF-8 encoder, byte for byte, and its round trip with the
// shared decoder.
#include <gtest/gtest.h>

#include <string>

#include "library_text.h"
#include "text_codec.h"

namespace {

// toUtf8 asks utf8Size for the exact byte count first, then sizes the string to it and lets
// writeUtf8 fill it in place; a kNotConvertible size becomes the marker "<refused>", so a refusal
// fits in the same expected-text column as real output.
std::string toUtf8(const std::u16string& units) {
    const size_t size = malvoc::utf8Size(units.data(), units.size());
    if (size == malvoc::kNotConvertible) return "<refused>";
    std::string out(size, '\0');
    malvoc::writeUtf8(units.data(), units.size(), out.data());
    return out;
}

// The shared library decoder takes the bytes as unsigned chars and gives back UTF-16 units.
std::u16string decode(const std::string& bytes) {
    return decodeLibraryText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(TextCodec, JavaTextsBecomeStandardUtf8) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    // Each unpaired surrogate becomes one '?', a high-low pair joins into one four-byte sequence
    // (U+1D11E, held as D834 DD1E, gives F0 9D 84 9E), and an embedded U+0000 makes the whole
    // string refused.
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
        // SCOPED_TRACE adds the case name to any failure inside the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.units), c.utf8);
    }
}

TEST(TextCodec, EveryByteStringRoundTripsThroughTheDecoderWhenItIsUtf8) {
    // Valid UTF-8 comes back byte for byte through Java and out again.
    const std::string texts[] = {"", "plain", "\xC3\xA0\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xF4\x8F\xBF\xBF\x7F"};
    // Only valid UTF-8 is listed, because decoding and encoding again must reproduce it byte for
    // byte; the "\x7F" after U+10FFFF checks that a single byte follows the longest sequence
    // correctly.
    for (const std::string& text : texts) EXPECT_EQ(toUtf8(decode(text)), text);
}

}  // namespace
