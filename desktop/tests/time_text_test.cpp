// Certificate time texts: the display form (run sanitized: a field that is
// not a time must never be read past its NUL) and the instant read back,
// once per time zone (TZ set by the test registration).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "time_text.h"

namespace {

// Copies the text into a heap buffer of exactly its length plus the NUL, so any read past the NUL
// leaves the allocation. The result is the output up to its first NUL within the 23 bytes.
std::string formatted(const std::string& text) {
    // Exactly the text's bytes on the heap, so a read past its NUL is seen.
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    memcpy(copy.get(), text.c_str(), text.size() + 1);
    char out[23];
    // Pre-filled with 'x', so bytes the formatter never wrote show up in the result instead of
    // passing unnoticed.
    memset(out, 'x', sizeof out);
    FormatTimeString(copy.get(), out);
    // strnlen stops at 23 bytes, so an output with no NUL yields 23 characters rather than reading
    // past out.
    return std::string(out, strnlen(out, sizeof out));
}

TEST(FormatTimeString, TimesAreShownAndOtherTextsKept) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // Only 14 digits, optionally followed by one more character, are reformatted. Every other text
    // comes back unchanged, cut to 22 characters, as the 40-sevens case shows.
    const Case cases[] = {
        {"fourteen digits", "20101231233000", "2010/12/31-23:30:00"},
        {"with Z", "20101231233000Z", "2010/12/31-23:30:00(Z)"},
        {"another fifteenth character", "20101231233000+", "2010/12/31-23:30:00(+)"},
        {"thirteen digits", "2010123123300", "2010123123300"},
        {"empty", "", ""},
        {"letters", "abcdefghijklmn", "abcdefghijklmn"},
        {"twenty characters", "20101231233000Z12345", "20101231233000Z12345"},
        {"longer than the buffer", std::string(40, '7'), std::string(22, '7')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatted(c.text), c.shown);
    }
}

// The records' time fields are 16 bytes; one the library filled to its width
// is read within it, never into the field after it.
TEST(FormatTimeString, AFieldThatFillsItsWidthIsReadWithinIt) {
    struct Record {
        char time[16];
        char next[8];
    };
    struct Case {
        const char* name;
        const char* bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"time and zone, then its NUL", "20101231233000Z", "2010/12/31-23:30:00(Z)"},
        {"sixteen characters, no NUL", "20101231233000Z9", "20101231233000Z9"},
        {"fourteen digits, then NULs", "20101231233000", "2010/12/31-23:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record;
        // The order matters: the whole record becomes 'Y', then time is zeroed, then the bytes go
        // in without their NUL. The 16-character case therefore leaves time unterminated, and any
        // 'Y' in the result means next was read.
        memset(&record, 'Y', sizeof record);
        memset(record.time, 0, sizeof record.time);
        memcpy(record.time, c.bytes, strlen(c.bytes));
        char out[23];
        FormatTimeString(TerminatedTimeField(record.time).data(), out);
        EXPECT_EQ(std::string(out), c.shown);
    }
}

std::string localTime(const char* text) {
    const wxDateTime when = ParseTimeString(text);
    return when.IsValid() ? std::string(when.Format("%Y-%m-%d %H:%M:%S").utf8_str()) : "invalid";
}

TEST(ParseTimeString, TheInstantInTheLocalZone) {
    // Each registration sets one zone, and cases for other zones are skipped.
    const char* tz = getenv("TZ");
    ASSERT_NE(tz, nullptr) << "registered once per zone";
    struct Case {
        const char* zone;
        const char* text;
        const char* local;
    };
    // POSIX "UTC-1" is one hour ahead of UTC, so 23:30Z becomes 00:30 the next day.
    const Case cases[] = {
        {"UTC-1", "20101231233000Z", "2011-01-01 00:30:00"},
        {"EST5", "20101231233000Z", "2010-12-31 18:30:00"},
        {"EST5", "20110101003000", "2010-12-31 19:30:00"},
        {"Europe/Rome", "20101231233000Z", "2011-01-01 00:30:00"},
        {"Europe/Rome", "20120701100000Z", "2012-07-01 12:00:00"},
    };
    int ran = 0;
    for (const Case& c : cases) {
        if (strcmp(c.zone, tz) != 0) continue;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(localTime(c.text), c.local);
        ++ran;
    }
    // Fails when the zone has no cases, so a run cannot pass by checking nothing.
    EXPECT_GT(ran, 0) << "no case for TZ=" << tz;
}

TEST(ParseTimeString, OnlyRealDatesAndTimesAreRead) {
    struct Case {
        const char* text;
        bool valid;
    };
    // 2012 and 2000 have a 29 February but 2011 and 2100 do not. Hour 24, minute 60 and second 60
    // are all rejected, as are 13 digits and non-digits.
    const Case cases[] = {
        {"20120229120000Z", true},  {"20000229120000Z", true},  {"20110229120000Z", false}, {"21000229120000Z", false},
        {"20101301120000Z", false}, {"20101032120000Z", false}, {"20101231240000Z", false}, {"20101231236000Z", false},
        {"20101231235960Z", false}, {"2010123123595Z", false},  {"2010-231235959Z", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseTimeString(c.text).IsValid(), c.valid);
    }
    EXPECT_FALSE(ParseTimeString(nullptr).IsValid());
}

}  // namespace
