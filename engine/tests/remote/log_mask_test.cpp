// What the log may show of a message: secret element contents masked in any
// text, well-formed or not.
#include <gtest/gtest.h>

#include <string>

#include "remote/log_mask.h"

namespace {

// Masks the text by pointer and length; also names extra elements whose contents are masked
// besides the built-in secret ones.
std::string masked(const std::string& text, std::initializer_list<const char*> also = {}) {
    return halvard::remote::maskedForLog(text.data(), text.size(), also);
}

// Masked contents become five asterisks whatever their length or inner markup. Empty elements stay
// as they are, and an element with no end tag is masked to the end of the text. A start tag that
// never closes is left unchanged. Only whole local names match, with or without a namespace
// prefix.
TEST(LogMask, SecretContentsAreReplaced) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"password", "<user>u</user><userPWD>p&lt;w</userPWD>", "<user>u</user><userPWD>*****</userPWD>"},
        {"every secret", "<otpPwd>1</otpPwd><key>2</key><session>3</session>",
         "<otpPwd>*****</otpPwd><key>*****</key><session>*****</session>"},
        {"prefixed", "<a:key xmlns:a='x'>1234</a:key>", "<a:key xmlns:a='x'>*****</a:key>"},
        {"empty element", "<otpPwd/><otpPwd></otpPwd>", "<otpPwd/><otpPwd></otpPwd>"},
        {"nested markup", "<key><b>1</b>2</key>", "<key>*****</key>"},
        {"no end tag", "<key>1234 and the rest", "<key>*****"},
        {"no tag end", "<userPWD secret", "<userPWD secret"},
        {"similar names stay", "<keys>1</keys><keyx>2</keyx><monkey>3</monkey>",
         "<keys>1</keys><keyx>2</keyx><monkey>3</monkey>"},
        {"attributes", "<userPWD a=\"b\">pw</userPWD>", "<userPWD a=\"b\">*****</userPWD>"},
        {"other text kept", "<?xml version='1.0'?><!-- c --><status>OK</status>",
         "<?xml version='1.0'?><!-- c --><status>OK</status>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(masked(c.text), c.expected);
    }
    // Names passed in also are masked too, here return, while id stays readable.
    EXPECT_EQ(masked("<return>S-1</return><id>x</id>", {"return"}), "<return>*****</return><id>x</id>");
}

}  // namespace
