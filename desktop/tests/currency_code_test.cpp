// The desktop's currency letters, and their agreement with the engine's list
// wherever both hold a code.
#include <gtest/gtest.h>

#include "cert/currency_table.h"
#include "currency_code.h"

namespace {

// Codes outside the table, such as 1000 and -1, give an empty string.
TEST(CurrencyAlphaCode, LettersOfTheNumericCode) {
    const struct {
        int numeric;
        const char* alpha;
    } cases[] = {{978, "EUR"}, {233, "EEK"}, {642, "ROL"}, {0, "XFO"}, {1000, ""}, {-1, ""}, {840, "USD"}};
    for (const auto& c : cases) EXPECT_EQ(CurrencyAlphaCode(c.numeric), c.alpha) << c.numeric;
}

// Only codes that both tables hold are compared. The lower bound of 150 stops the test passing
// when the desktop table answers empty for almost everything.
TEST(CurrencyAlphaCode, AgreesWithTheEngineWhereBothHaveTheCode) {
    size_t count = 0;
    const halvard::cert::CurrencyCode* engine = halvard::cert::currencyTable(&count);
    size_t shared = 0;
    for (size_t i = 0; i < count; ++i) {
        const wxString alpha = CurrencyAlphaCode(engine[i].numeric);
        if (alpha.empty()) continue;
        EXPECT_EQ(alpha, engine[i].alpha) << engine[i].numeric;
        ++shared;
    }
    EXPECT_GT(shared, 150u);
}

}  // namespace
