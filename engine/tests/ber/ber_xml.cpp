/*
 * Reads the BER dump's printed text back for the tests. parseDump splits off everything after the
 * last newline as the tail and parses the rest with libxml2, with network access, error and
 * warning output turned off. The other helpers walk the parsed tree: children keeps only element
 * nodes, elements flattens a subtree depth-first in document order, and errorReasons and maxDepth
 * build on those two. Both return an empty or -1 result when the document did not parse.
 */
#include "ber_xml.h"

#include <libxml/parser.h>

#include <algorithm>
#include <functional>

namespace bertest {

Dump parseDump(const std::string& printed) {
    Dump dump;
    // The tail is whatever follows the final newline. For example, "<BERDOC/>\nlunghezza:-1" gives
    // xml "<BERDOC/>\n" and tail "lunghezza:-1". With no newline at all, the whole text becomes
    // xml and the tail is empty.
    const size_t cut = printed.rfind('\n');
    dump.xml = cut == std::string::npos ? printed : printed.substr(0, cut + 1);
    dump.tail = cut == std::string::npos ? "" : printed.substr(cut + 1);
    // XML_PARSE_HUGE lifts libxml2's default size and depth limits, so large or deep dumps still
    // parse. On malformed XML the pointer stays null, which the tests assert against.
    dump.doc.reset(xmlReadMemory(dump.xml.data(), static_cast<int>(dump.xml.size()), "dump.xml", nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    return dump;
}

std::string attr(xmlNode* node, const char* name) {
    // xmlGetProp hands back an allocated copy, so it is freed once it has been copied into the
    // string.
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    if (value == nullptr) return "";
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::vector<xmlNode*> children(xmlNode* node) {
    std::vector<xmlNode*> list;
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) list.push_back(child);
    return list;
}

std::vector<xmlNode*> elements(xmlNode* node) {
    std::vector<xmlNode*> list{node};
    for (xmlNode* child : children(node)) {
        auto below = elements(child);
        list.insert(list.end(), below.begin(), below.end());
    }
    return list;
}

std::vector<std::string> errorReasons(const Dump& dump) {
    std::vector<std::string> reasons;
    if (!dump.doc) return reasons;
    for (xmlNode* node : elements(xmlDocGetRootElement(dump.doc.get())))
        if (std::string(reinterpret_cast<const char*>(node->name)) == "error") reasons.push_back(attr(node, "motivo"));
    return reasons;
}

int maxDepth(const Dump& dump) {
    std::function<int(xmlNode*)> depth = [&](xmlNode* node) {
        int deepest = 0;
        // A leaf scores 0 and each level adds one, so the root's own children sit at depth 1.
        for (xmlNode* child : children(node)) deepest = std::max(deepest, 1 + depth(child));
        return deepest;
    };
    return dump.doc ? depth(xmlDocGetRootElement(dump.doc.get())) : -1;
}

}  // namespace bertest
