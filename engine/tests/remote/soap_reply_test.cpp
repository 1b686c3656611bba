// Reply parsing on hostile texts, and the walk by local name.
#include <gtest/gtest.h>

#include <string>

#include "remote/soap_reply.h"
#include "temp_dir.h"

namespace {

using halvard::remote::elementText;
using halvard::remote::parseReply;
using halvard::remote::replyReturn;
using halvard::remote::xmlChildByName;

// Passes the string's bytes and length to parseReply. The tests use the result as a bool, with a
// null document meaning the reply was refused.
halvard::XmlDocPtr parse(const std::string& text) {
    return parseReply(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Builds a createSessionResponse reply with inner inside return. doctype goes between the XML
// declaration and the root element.
std::string envelope(const std::string& inner, const std::string& doctype = "") {
    return "<?xml version='1.0'?>" + doctype +
           "<S:Envelope xmlns:S='http://schemas.xmlsoap.org/soap/envelope/'><S:Body>"
           "<ns2:createSessionResponse xmlns:ns2='urn:x'><return>" +
           inner + "</return></ns2:createSessionResponse></S:Body></S:Envelope>";
}

TEST(SoapReply, RefusesWhatIsNotAPlainDocument) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("secret.txt"), "file contents");
    // a0 is ten characters and each later entity repeats the previous one ten times, so &a7; would
    // expand to 10^8 characters.
    std::string laughs = "<!DOCTYPE S:Envelope [<!ENTITY a0 \"aaaaaaaaaa\">";
    for (int i = 1; i <= 7; ++i) {
        laughs += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&a" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]>";
    struct Case {
        const char* name;
        std::string text;
    };
    // The empty internal subset is also refused, which shows that any DOCTYPE is rejected, not
    // only one that declares something. The cap case adds the envelope's own bytes to kReplyCap
    // characters.
    const Case cases[] = {
        {"not well-formed", envelope("S1").substr(0, 120)},
        {"two roots", envelope("S1") + "<x/>"},
        {"entity expansion", envelope("&a7;", laughs)},
        {"external entity",
         envelope("&e;", "<!DOCTYPE S:Envelope [<!ENTITY e SYSTEM 'file://" + dir.file("secret.txt") + "'>]>")},
        {"external DTD", envelope("S1", "<!DOCTYPE S:Envelope SYSTEM 'http://127.0.0.1:9/x.dtd'>")},
        {"empty internal subset", envelope("S1", "<!DOCTYPE S:Envelope []>")},
        {"undeclared entity", envelope("&e;")},
        {"empty", ""},
        {"over the cap", envelope(std::string(halvard::remote::kReplyCap, 'x'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse(c.text));
    }
    // The same reply without the trouble parses.
    EXPECT_TRUE(parse(envelope("S1&amp;&#60;")));
    // A predefined entity and a character reference still decode: "S1&amp;&#60;" reads back as
    // "S1&<".
    EXPECT_STREQ(elementText(replyReturn(parse(envelope("S1&amp;&#60;")).get(), "createSessionResponse")), "S1&<");
}

// Only local names are matched, so the x: and soap: prefixes are ignored and the first match wins.
// The later certlistopResponse and the second key are never reached.
TEST(SoapReply, WalksByLocalNameFirstMatch) {
    const std::string text =
        "<Envelope><Header/><soap:Body xmlns:soap='urn:s'><other/>"
        "<x:certlistopResponse xmlns:x='urn:a'><return><key>1</key><key>2</key><id><![CDATA[cd<ata]]></id>"
        "<content><!-- c -->text</content><empty></empty></return></x:certlistopResponse>"
        "<certlistopResponse><return><key>not this one</key></return></certlistopResponse>"
        "</soap:Body></Envelope>";
    auto doc = parse(text);
    ASSERT_TRUE(doc);
    xmlNode* ret = replyReturn(doc.get(), "certlistopResponse");
    ASSERT_NE(ret, nullptr);
    EXPECT_STREQ(elementText(xmlChildByName(ret, "key")), "1");
    // CDATA text is returned as plain text, and the comment inside content contributes nothing.
    EXPECT_STREQ(elementText(xmlChildByName(ret, "id")), "cd<ata");
    EXPECT_STREQ(elementText(xmlChildByName(ret, "content")), "text");
    // An element with no text yields a null pointer, not an empty string.
    EXPECT_EQ(elementText(xmlChildByName(ret, "empty")), nullptr);
    EXPECT_EQ(xmlChildByName(ret, "missing"), nullptr);
    EXPECT_EQ(replyReturn(doc.get(), "signopResponse"), nullptr);
    // Body must be a child of the root, the response a child of Body.
    EXPECT_EQ(replyReturn(parse("<E><X><Body><r><return>1</return></r></Body></X></E>").get(), "r"), nullptr);
    EXPECT_EQ(replyReturn(parse("<E><Body><X><r><return>1</return></r></X></Body></E>").get(), "r"), nullptr);
}

}  // namespace
