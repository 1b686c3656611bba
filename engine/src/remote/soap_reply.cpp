// Reply parsing. The reply comes from the network: libxml2 runs without
// network access, never substitutes or loads entities, and stops at the first
// sign of a document type declaration, so neither an external entity nor an
// entity expansion can be smuggled in.
#include "remote/soap_reply.h"

#include <libxml/parser.h>

#include <climits>
#include <cstring>

namespace halvard::remote {

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void refuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    parser->wellFormed = 0;
    xmlStopParser(parser);
}

bool isText(const xmlNode* node) { return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE; }

}  // namespace

XmlDocPtr parseReply(const unsigned char* data, size_t size) {
    if (data == nullptr || size == 0 || size > kReplyCap || size > INT_MAX) return nullptr;
    xmlInitParser();
    XmlParserCtxtPtr parser(xmlNewParserCtxt());
    if (!parser || parser->sax == nullptr) return nullptr;
    parser->sax->internalSubset = refuseDoctype;
    XmlDocPtr doc(xmlCtxtReadMemory(parser.get(), reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr,
                                    nullptr, kParseOptions));
    if (!doc || !parser->wellFormed || doc->intSubset != nullptr || doc->extSubset != nullptr) return nullptr;
    return doc;
}

xmlNode* xmlChildByName(xmlNode* element, const char* name) {
    if (element == nullptr) return nullptr;
    for (xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && child->name != nullptr &&
            strcmp(reinterpret_cast<const char*>(child->name), name) == 0)
            return child;
    }
    return nullptr;
}

const char* elementText(xmlNode* element) {
    if (element == nullptr) return nullptr;
    for (xmlNode* child = element->children; child != nullptr; child = child->next)
        if (isText(child) && child->content != nullptr) return reinterpret_cast<const char*>(child->content);
    return nullptr;
}

xmlNode* replyReturn(xmlDoc* doc, const char* response) {
    if (doc == nullptr) return nullptr;
    xmlNode* body = xmlChildByName(xmlDocGetRootElement(doc), "Body");
    return xmlChildByName(xmlChildByName(body, response), "return");
}

}  // namespace halvard::remote
