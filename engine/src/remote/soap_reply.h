// The service's SOAP replies: parsed by libxml2 with the network, DTDs and
// entities off, and walked by local element name (namespaces ignored, first
// match), as the service's replies are read.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

#include "common/ossl.h"

namespace halvard::remote {

// No reply is read past this: a certificate list of 50 entries is a few
// hundred kilobytes.
inline constexpr size_t kReplyCap = size_t{8} << 20;

// The document, or none when the text is not well-formed, holds a document
// type declaration (SOAP forbids one) or is larger than kReplyCap.
XmlDocPtr parseReply(const unsigned char* data, size_t size);

// The first child element of element whose local name is name; NULL when
// there is none (or element is NULL).
xmlNode* xmlChildByName(xmlNode* element, const char* name);

// The content of the element's first text child; NULL when it has none.
const char* elementText(xmlNode* element);

// root element -> Body -> response -> return; NULL when any is missing.
xmlNode* replyReturn(xmlDoc* doc, const char* response);

}  // namespace halvard::remote
