/*
 * Regex-based readers of the card XML for tests: certElements collects each self-closing CERT
 * element's attributes in written order, skeleton collapses every such element to "<CERT/>" so the
 * surrounding text can be compared, and unescapeXml resolves the five named entities and numeric
 * references in a value. Only elements of the exact shape are seen: single spaces, letter-only
 * names, double-quoted values, "/>" directly after. Unescaping runs on UTF-16 through utf16 and
 * utf8, so a code point above U+FFFF is stored as a surrogate pair before conversion back.
 */
#include "xml_text.h"

#include <regex>

#include "jvm_run.h"

namespace malvoctest {

std::vector<RawAttributes> certElements(const std::string& xml) {
    std::vector<RawAttributes> elements;
    // The outer group captures the whole run of attributes in one string so the second regex can
    // split it into pairs.
    const std::regex cert("<CERT((?: [A-Za-z]+=\"[^\"]*\")*)/>");
    const std::regex attribute(" ([A-Za-z]+)=\"([^\"]*)\"");
    for (std::sregex_iterator e(xml.begin(), xml.end(), cert), end; e != end; ++e) {
        RawAttributes attributes;
        const std::string inner = (*e)[1].str();
        // The end iterator of the outer loop is a default sregex_iterator, so it also ends this
        // inner loop.
        for (std::sregex_iterator a(inner.begin(), inner.end(), attribute); a != end; ++a)
            attributes.emplace_back((*a)[1].str(), (*a)[2].str());
        elements.push_back(attributes);
    }
    return elements;
}

std::string skeleton(const std::string& xml) {
    return std::regex_replace(xml, std::regex("<CERT(?: [A-Za-z]+=\"[^\"]*\")*/>"), "<CERT/>");
}

std::string unescapeXml(const std::string& raw) {
    std::u16string out;
    const std::u16string text = utf16(raw);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out.push_back(text[i]);
            continue;
        }
        // The name runs from after '&' to the next ';'; i jumps to that ';' so the loop resumes
        // after the reference, and an unknown name adds nothing.
        const size_t end = text.find(u';', i);
        const std::string name = utf8(text.substr(i + 1, end - i - 1));
        i = end;
        if (name == "amp")
            out += u"&";
        else if (name == "lt")
            out += u"<";
        else if (name == "gt")
            out += u">";
        else if (name == "quot")
            out += u"\"";
        else if (name == "apos")
            out += u"'";
        else if (name.size() > 1 && name[0] == '#') {
            // "#x41" is read as hexadecimal 0x41 and "#65" as decimal 65, both giving 'A'.
            const unsigned long c =
                name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
            // Above U+FFFF the value is split into two units: U+1F600 less 0x10000 is 0xF600,
            // giving high D800+0x3D = D83D and low DC00+0x200 = DE00.
            if (c >= 0x10000) {
                out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                out.push_back(static_cast<char16_t>(c));
            }
        }
    }
    return utf8(out);
}

}  // namespace malvoctest
