/*
 * Builds the texts the test service sends: a service description for GETs, SOAP faults, and SOAP
 * replies whose shape named faults alter. It also provides the XML escaping and OpenSSL base64
 * used to build and read those texts.
 */
#include "service_text.h"

#include <openssl/evp.h>

#include <vector>

namespace testkit::remote::soap {

namespace {

// Well over the library's reply cap.
constexpr size_t kOversizedBytes = size_t{9} << 20;

const char kDeclaration[] = "<?xml version='1.0' encoding='UTF-8'?>";

// Nine levels of ten: a billion "a" if a parser expanded it.
std::string entityExpansionDoctype() {
    // Each entity aN holds ten references to aN-1, so a1 expands to 100 characters and every
    // further level multiplies by ten; the reply references only a9.
    std::string dtd = "<!DOCTYPE S:Envelope [<!ENTITY a0 \"aaaaaaaaaa\">";
    for (int level = 1; level <= 9; ++level) {
        dtd += "<!ENTITY a" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) dtd += "&a" + std::to_string(level - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]>";
}

}  // namespace

std::string getBody() {
    return std::string(kDeclaration) +
           "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" name=\"RemoteSigningService\"/>";
}

std::string fault(const std::string& reason) {
    return std::string(kDeclaration) + "<S:Envelope xmlns:S=\"" + kEnvelopeNamespace +
           "\"><S:Body><S:Fault><faultcode>S:Server</faultcode><faultstring>" + escape(reason) +
           "</faultstring></S:Fault></S:Body></S:Envelope>";
}

std::string reply(const std::string& response, const std::string& inner, const std::set<std::string>& faults) {
    auto has = [&](const char* name) { return faults.count(name) != 0; };
    std::string doctype;
    std::string content = inner;
    // The doctype faults each overwrite doctype and content, so when several are set the later
    // check wins: external-entity overrides entity-expansion, and oversized then drops the entity
    // reference from content.
    if (has("entity-expansion")) {
        doctype = entityExpansionDoctype();
        content = inner + "<key>&a9;</key>";
    }
    if (has("external-entity")) {
        doctype = "<!DOCTYPE S:Envelope [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>";
        content = "&secret;" + inner;
    }
    // kOversizedBytes is 9 << 20, that is 9,437,184 bytes of padding inside the return element.
    if (has("oversized")) content = inner + "<padding>" + std::string(kOversizedBytes, 'x') + "</padding>";
    // no-body renames both the opening and the closing Body tag, so the document stays
    // well-formed.
    const std::string body = has("no-body") ? "Bodx" : "Body";
    std::string text = kDeclaration + doctype + "<S:Envelope xmlns:S=\"" + kEnvelopeNamespace + "\"><S:" + body + ">";
    if (!has("no-response")) text += "<ns2:" + response + " xmlns:ns2=\"" + kServiceNamespace + "\">";
    text += has("no-return") ? content : "<return>" + content + "</return>";
    if (!has("no-response")) text += "</ns2:" + response + ">";
    text += "</S:" + body + ">";
    // Not well-formed: the envelope is never closed.
    if (!has("bad-xml")) text += "</S:Envelope>";
    return text;
}

std::string escape(const std::string& text) {
    std::string out;
    // Only &, < and > are replaced; quotes pass through unchanged, which is enough for element
    // text.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string base64(const std::string& bytes) {
    // Needs four characters for each three input bytes, rounded up, plus one for the NUL that
    // EVP_EncodeBlock writes: 20 bytes give 28 characters in a 29-byte buffer.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<char*>(out.data()), n < 0 ? 0 : static_cast<size_t>(n));
}

std::string unbase64(const std::string& text) {
    // Empty text yields "", and so does text whose length is not a multiple of four, such as
    // unpadded or line-wrapped base64.
    if (text.empty() || text.size() % 4 != 0) return "";
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return "";
    size_t length = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (text[text.size() - 1] == '=') --length;
    // Two padding characters mean two fewer bytes: "QQ==" decodes to 3 bytes, trimmed to 1.
    if (text[text.size() - 2] == '=') --length;
    return std::string(reinterpret_cast<char*>(out.data()), length);
}

}  // namespace testkit::remote::soap
