// The request texts byte for byte, and what an independent XML reader makes
// of hostile texts placed in them.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "remote/soap_message.h"

namespace {

using halvard::remote::Identity;

// Every expected request begins with exactly these bytes, including the space before "?>". Any
// change in quoting or spacing by the builders fails the byte comparison.
const std::string kHead =
    "<?xml version=\"1.0\" ?><S:Envelope xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\"><S:Body>";
const std::string kTail = "</S:Body></S:Envelope>";

// Wraps children in an element named name, in the ns2 namespace, inside the envelope. For example,
// operation("signop", "<r/>") gives kHead + "<ns2:signop xmlns:ns2=...><r/></ns2:signop>" + kTail.
std::string operation(const std::string& name, const std::string& children) {
    return kHead + "<ns2:" + name + " xmlns:ns2=\"http://service.remotesign.ostrova/\">" + children + "</ns2:" + name +
           ">" + kTail;
}

// otp and otpType default to null. The cases below show that a null OTP type is sent as IK1 and a
// null OTP password as an empty otpPwd.
Identity account(const char* user, const char* password, const char* otp = nullptr, const char* otpType = nullptr) {
    Identity id;
    id.user = user;
    id.password = password;
    id.otp = otp;
    id.otpType = otpType;
    return id;
}

TEST(SoapMessage, EveryOperationByteForByte) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Notable cases: certlistop sends an empty otpPwd even when one is given, but keeps the OTP
    // type. A session turns signop into signop2 and appends a session element after request.
    // createSession has no typeOtpAuth. Escaping turns &, < and > into references and \r into
    // &#13;, while \n is kept as a raw byte.
    const Case cases[] = {
        {"certlistop, no OTP type", halvard::remote::certlistopMessage(account("mario", "pw")).text(),
         operation("certlistop",
                   "<request><identity><otpPwd></otpPwd><typeHSM>cosign</typeHSM><typeOtpAuth>IK1</typeOtpAuth>"
                   "<user>mario</user><userPWD>pw</userPWD></identity></request>")},
        {"certlistop ignores an OTP password",
         halvard::remote::certlistopMessage(account("mario", "pw", "123456", "VIP")).text(),
         operation("certlistop",
                   "<request><identity><otpPwd></otpPwd><typeHSM>cosign</typeHSM><typeOtpAuth>VIP</typeOtpAuth>"
                   "<user>mario</user><userPWD>pw</userPWD></identity></request>")},
        {"signop",
         halvard::remote::signopMessage(account("mario", "pw", "123456", "VIP"), "RS-1", "AAEC", nullptr).text(),
         operation("signop",
                   "<request><certID>RS-1</certID><dataToSign>AAEC</dataToSign><identity><otpPwd>123456</otpPwd>"
                   "<typeHSM>cosign</typeHSM><typeOtpAuth>VIP</typeOtpAuth><user>mario</user><userPWD>pw</userPWD>"
                   "</identity><signMech>PKCS11_MECH_RSA_PKCS</signMech></request>")},
        {"signop2", halvard::remote::signopMessage(account("mario", "pw", ""), "RS-1", "AAEC", "S1").text(),
         operation("signop2",
                   "<request><certID>RS-1</certID><dataToSign>AAEC</dataToSign><identity><otpPwd></otpPwd>"
                   "<typeHSM>cosign</typeHSM><typeOtpAuth>IK1</typeOtpAuth><user>mario</user><userPWD>pw</userPWD>"
                   "</identity><signMech>PKCS11_MECH_RSA_PKCS</signMech></request><session>S1</session>")},
        {"createSession", halvard::remote::createSessionMessage("mario", "pw").text(),
         operation("createSession",
                   "<identity><otpPwd></otpPwd><typeHSM>cosign</typeHSM><user>mario</user><userPWD>pw</userPWD>"
                   "</identity>")},
        {"closeSession", halvard::remote::closeSessionMessage("mario", "pw", "S1").text(),
         operation("closeSession",
                   "<identity><otpPwd></otpPwd><typeHSM>cosign</typeHSM><user>mario</user><userPWD>pw</userPWD>"
                   "</identity><session>S1</session>")},
        {"escaped texts", halvard::remote::createSessionMessage("a&b", "<p>\r\n&amp;").text(),
         operation("createSession",
                   "<identity><otpPwd></otpPwd><typeHSM>cosign</typeHSM><user>a&amp;b</user>"
                   "<userPWD>&lt;p&gt;&#13;\n&amp;amp;</userPWD></identity>")},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since all the cases share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

// Returns the full text of the first element whose local name is element, as an independent XML
// reader sees it. XML_PARSE_NONET stops libxml2 from fetching anything over the network. Neither
// marker string equals any hostile text, so a parse failure or a missing element always fails the
// comparison.
std::string parsedText(const std::string& xml, const char* element) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) return "<not well-formed>";
    std::string found = "<missing>";
    // A depth-first walk in document order without recursion, stopping at the first match. n->name
    // is the local name, so a namespace prefix does not matter.
    for (xmlNode* n = xmlDocGetRootElement(doc); n != nullptr;) {
        if (n->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(n->name)) == element) {
            // xmlNodeGetContent joins all the text beneath the element. Markup injected into a
            // value would therefore split or change the text read back.
            xmlChar* content = xmlNodeGetContent(n);
            found = reinterpret_cast<const char*>(content);
            xmlFree(content);
            break;
        }
        // Descends first. With no children, the walk climbs until some ancestor has a next
        // sibling. Climbing past the root leaves n null, which ends the loop.
        if (n->children != nullptr)
            n = n->children;
        else {
            while (n != nullptr && n->next == nullptr) n = n->parent;
            if (n != nullptr) n = n->next;
        }
    }
    // The content was copied into found before this point, so freeing the document leaves the
    // result intact.
    xmlFreeDoc(doc);
    return found;
}

// Parsing removes a raw \r unless it is escaped, so the "line\r\nbreak\rcr" text checks that the
// \r escaping survives a real reader, not only the byte comparison.
TEST(SoapMessage, HostileTextsReachAReaderUnchanged) {
    const char* texts[] = {
        "a<b",       "a&b",  "]]>", "</userPWD><userPWD>x", "&amp;",        "line\r\nbreak\rcr",
        "tab\there", "<!--", "\"'", "<![CDATA[x]]>",        "caff\xc3\xa8",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Passing the text as the session as well selects the signop2 form, so the session element
        // is checked too. dataToSign is kept fixed.
        const auto m = halvard::remote::signopMessage(account(text, text, text, text), text, "AA==", text);
        for (const char* element : {"user", "userPWD", "otpPwd", "typeOtpAuth", "certID", "session"})
            EXPECT_EQ(parsedText(m.text(), element), text) << element;
    }
}

}  // namespace
