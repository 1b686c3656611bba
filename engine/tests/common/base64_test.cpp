// The base64 codec: known encodings, the stop rules of the decoder, capacity
// limits on both sides, and round trips with line-broken text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/base64.h"
#include "halvard.h"
#include "temp_dir.h"

namespace {

using halvard::base64Decode;
using halvard::base64DecodeQuantum;
using halvard::base64Encode;

// Fills a buffer one byte longer than capacity with '#' and passes capacity in len. On failure it
// returns the first capacity bytes, so a test sees whether anything was written; on success len
// holds the text length.
std::string encode(const std::string& in, size_t capacity, int* rc) {
    std::vector<char> out(capacity + 1, '#');
    size_t len = capacity;
    *rc = base64Encode(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data(), &len);
    if (*rc != TOLM_OK) return std::string(out.data(), capacity);
    // On success the encoder writes a terminator right after the text.
    EXPECT_EQ(out[len], '\0');
    return std::string(out.data(), len);
}

TEST(Base64Encode, KnownTexts) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        int rc = 0;
        // Capacity is the text length plus one, the smallest value that must succeed.
        EXPECT_EQ(encode(c.in, c.out.size() + 1, &rc), c.out);
        EXPECT_EQ(rc, TOLM_OK);
    }
}

TEST(Base64Encode, CapacityMustHoldTheTerminator) {
    testkit::TempDir dir;
    std::string log = dir.file("engine.log");
    // Debug messages go to a file in the temporary folder, so the two capacity refusals can be
    // checked word for word at the end.
    ENGINE_setAppender(log.c_str());
    ENGINE_setDebugMode(2);
    std::string thirty(30, 'x');
    int rc = 0;
    // 40 characters plus the terminator: 40 is one byte short, and nothing is written.
    EXPECT_EQ(encode(thirty, 40, &rc), std::string(40, '#'));
    EXPECT_EQ(rc, TOLM_FAIL);
    // 30 bytes are 10 groups, 40 characters, so with 41 bytes of capacity the call succeeds.
    EXPECT_EQ(encode(thirty, 41, &rc).size(), 40u);
    EXPECT_EQ(rc, TOLM_OK);
    // Even empty input needs one byte for the terminator, so capacity 0 fails.
    EXPECT_EQ(encode("", 0, &rc), "");
    EXPECT_EQ(rc, TOLM_FAIL);
    // Resets the process-wide debug mode and appender so later tests log as before.
    ENGINE_setDebugMode(0);
    ENGINE_setAppender(nullptr);
    EXPECT_EQ(testkit::readFile(log),
              "Message type DEBUG: Not enought space '40' to process '30': needed '41' bytes\n"
              "Message type DEBUG: Not enought space '0' to process '0': needed '1' bytes\n");
}

TEST(Base64Encode, MissingArgumentsFail) {
    unsigned char in[1] = {0};
    char out[8];
    size_t len = sizeof out;
    EXPECT_EQ(base64Encode(nullptr, 1, out, &len), TOLM_FAIL);
    EXPECT_EQ(base64Encode(in, 1, nullptr, &len), TOLM_FAIL);
    EXPECT_EQ(base64Encode(in, 1, out, nullptr), TOLM_FAIL);
}

// The decoder reads into a buffer bigger than the capacity it is given, so a
// write past the capacity shows as a changed guard byte.
struct Decoded {
    ptrdiff_t rc;
    std::string bytes;
    bool guardIntact;
};

Decoded decode(const std::string& text, size_t capacity) {
    // Eight guard bytes of 0xA5 follow the capacity. When rc > 0, that many bytes are taken as
    // output; a negative rc yields none.
    std::vector<unsigned char> out(capacity + 8, 0xA5);
    ptrdiff_t rc = base64Decode(out.data(), text.c_str(), capacity);
    bool guard = true;
    for (size_t i = capacity; i < out.size(); ++i) guard = guard && out[i] == 0xA5;
    size_t n = rc > 0 ? size_t(rc) : 0;
    return {rc, std::string(out.begin(), out.begin() + n), guard};
}

// Decoding ends at a pad or at the terminator. A group cut short by the terminator, or characters
// such as spaces, tabs, '-' and high bytes, give -1. CR and LF are skipped wherever they appear.
TEST(Base64Decode, StopRulesAndMalformedText) {
    struct Case {
        const char* name;
        std::string text;
        ptrdiff_t rc;
        std::string bytes;
    } cases[] = {
        {"empty", "", 0, ""},
        {"three bytes", "YWJj", 3, "abc"},
        {"one pad", "YWI=", 2, "ab"},
        {"two pads", "YQ==", 1, "a"},
        {"two groups", "YWJjZGVm", 6, "abcdef"},
        {"text after padding is not read", "YQ==garbage!", 1, "a"},
        {"unpadded tail meets the terminator", "YWJjZA", -1, ""},
        {"single character", "Y", -1, ""},
        {"lone pad group", "=", 0, ""},
        {"one data character then pad", "Y===", 0, ""},
        {"space", "YW Jj", -1, ""},
        {"leading space", " YWJj", -1, ""},
        {"tab", "YWJj\tZGVm", -1, ""},
        {"url-safe alphabet", "YW-j", -1, ""},
        {"byte 0x80", "YW\x80j", -1, ""},
        {"byte 0xff", "\xffWJj", -1, ""},
        {"line feed inside a group", "YW\nJj", 3, "abc"},
        {"crlf between groups", "YWJj\r\nZGVm", 6, "abcdef"},
        {"trailing line feed", "YWJj\n", 3, "abc"},
        {"only line ends", "\r\n\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 bytes is more than any case needs, so capacity matters here only through the guard
        // check.
        Decoded d = decode(c.text, 64);
        EXPECT_EQ(d.rc, c.rc);
        if (c.rc >= 0) {
            EXPECT_EQ(d.bytes, c.bytes);
        }
        EXPECT_TRUE(d.guardIntact);
    }
}

TEST(Base64Decode, CapacityIsNeverExceeded) {
    struct Case {
        std::string text;
        size_t capacity;
        ptrdiff_t rc;
    } cases[] = {
        {"YWJj", 2, -1}, {"YWJj", 3, 3}, {"YWJjZA==", 3, -1}, {"YWJjZA==", 4, 4}, {"YQ==", 0, -1}, {"", 0, 0},
    };
    // "YWJj" needs 3 bytes and fails with 2, and "YWJjZA==" needs 4. A pad group fails with
    // capacity 0, while empty text succeeds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.capacity));
        Decoded d = decode(c.text, c.capacity);
        EXPECT_EQ(d.rc, c.rc);
        EXPECT_TRUE(d.guardIntact);
    }
    // The bytes that fitted stay written.
    std::vector<unsigned char> out(4, 0);
    // Capacity 2 for a 3-byte group: the call fails, yet the first two bytes are already in the
    // buffer.
    EXPECT_EQ(base64Decode(out.data(), "YWJj", 2), -1);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 2), "ab");
}

TEST(Base64Decode, QuantumCountsLineEndsButNotThePad) {
    struct Case {
        const char* text;
        int rc;
        uint32_t value;
        size_t consumed;
    } cases[] = {
        {"YWJj", 3, 0x616263, 4}, {"Y\r\nWJj", 3, 0x616263, 6},
        {"YWI=", 2, 0x616200, 3}, {"YQ==", 1, 0x610000, 2},
        {"\n", 0, 0, 1},          {"", 0, 0, 0},
    };
    // The value holds the group's bytes big-endian in 24 bits, with missing bytes as zero.
    // consumed counts the CR LF in "Y\r\nWJj" (6) but stops before the pad, so "YWI=" gives 3. The
    // sentinels show that both outputs are written even for empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0xdeadbeef;
        size_t consumed = 99;
        EXPECT_EQ(base64DecodeQuantum(c.text, &value, &consumed), c.rc);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(Base64, RoundTripsWithAndWithoutLineBreaks) {
    // Fixed seed, so the random inputs repeat on every run.
    std::mt19937 rng(7);
    // 57 bytes encode to exactly 76 characters, one full line; 58 and 59 bytes spill into a second
    // line.
    for (size_t n : {0u, 1u, 2u, 3u, 57u, 58u, 59u, 1000u, 4096u}) {
        SCOPED_TRACE(n);
        std::string in(n, '\0');
        for (auto& ch : in) ch = static_cast<char>(rng());
        int rc = 0;
        // Capacity for n bytes is (n + 2) / 3 groups of 4 plus the terminator; for example, n = 58
        // gives 20 * 4 + 1 = 81.
        std::string text = encode(in, (n + 2) / 3 * 4 + 1, &rc);
        ASSERT_EQ(rc, TOLM_OK);
        for (const char* eol : {"", "\n", "\r\n"}) {
            std::string broken;
            // Breaks the text every 76 characters with no line end, with LF, or with CR LF.
            for (size_t i = 0; i < text.size(); i += 76) broken += text.substr(i, 76) + eol;
            // Capacity is exactly n, so a decoder writing one byte too many changes the guard.
            Decoded d = decode(broken, n);
            EXPECT_EQ(d.rc, ptrdiff_t(n));
            EXPECT_EQ(d.bytes, in);
            EXPECT_TRUE(d.guardIntact);
        }
    }
}

}  // namespace
