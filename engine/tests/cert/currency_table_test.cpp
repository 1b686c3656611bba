// The ISO 4217 table, written out as data, cross-checked against ICU for
// every code both know.
#include <unicode/ucurr.h>
#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <string>

#include "cert/cert_record.h"
#include "cert/currency_table.h"

namespace {

using halvard::cert::currencyNumericCode;

// Checks the table's shape (size, first and last codes, three-letter codes in strictly ascending
// order), then checks each row against both the lookup function and ICU's own numeric code.
TEST(CurrencyTable, AgreesWithIcu) {
    size_t count = 0;
    const halvard::cert::CurrencyCode* table = halvard::cert::currencyTable(&count);
    // More than 170 rows, starting at AED and ending at ZWL, so a table cut short at either end
    // fails here.
    ASSERT_GT(count, 170u);
    EXPECT_STREQ(table[0].alpha, "AED");
    EXPECT_STREQ(table[count - 1].alpha, "ZWL");
    size_t checked = 0;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(table[i].alpha);
        ASSERT_EQ(strlen(table[i].alpha), 3u);
        if (i > 0) {
            EXPECT_LT(strcmp(table[i - 1].alpha, table[i].alpha), 0) << "sorted, no repeats";
        }
        EXPECT_EQ(currencyNumericCode(table[i].alpha), table[i].numeric);
        UChar code[4];
        // Four chars are copied so that ICU also gets the terminating NUL after the three letters.
        u_charsToUChars(table[i].alpha, code, 4);
        int icu = ucurr_getNumericCode(code);
        if (icu == 0) continue;  // ICU does not know it
        EXPECT_EQ(table[i].numeric, icu);
        ++checked;
    }
    // Requiring more than 170 rows that ICU confirmed keeps the test from passing when ICU skips
    // nearly every code.
    EXPECT_GT(checked, 170u);
}

TEST(CurrencyTable, Lookups) {
    const struct {
        const char* alpha;
        int numeric;
    } cases[] = {
        {"EUR", 978}, {"USD", 840}, {"XXX", 999}, {"ZMK", 894}, {"AED", 784}, {"ZWL", 932}, {"ALL", 8},
        {"eur", 0},   {"EU", 0},    {"EURO", 0},  {"", 0},      {"ZMW", 0},   {"SSP", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        // Lookups are exact: lower case, two or four letters and the empty string give 0, as do
        // ZMW and SSP, which the table lacks although ZMK is in it.
        EXPECT_EQ(currencyNumericCode(c.alpha), c.numeric);
    }
    EXPECT_EQ(currencyNumericCode(nullptr), 0);
}

}  // namespace
