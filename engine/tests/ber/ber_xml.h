// Reading the BER dump's output back: the XML document (parsed by libxml2's
// parser, independent of the writer), the line after it, and checks on the
// element tree.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ossl.h"

namespace bertest {

// The dump of bytes written to a file named name in a temporary folder,
// through the core with the given limits. Fails the test when the core
// refuses.
struct Dump {
    std::string path;        // the dumped file
    std::string xml;         // up to and with the document's last line end
    std::string tail;        // the line about the next byte
    halvard::XmlDocPtr doc;  // NULL when the XML is not well-formed
};

// Splits printed output into document and tail, and parses the document.
Dump parseDump(const std::string& printed);

// Attribute text of an element ("" when absent).
std::string attr(xmlNode* node, const char* name);
// Element children, in order.
std::vector<xmlNode*> children(xmlNode* node);
// Every element of the tree under (and with) node, in document order.
std::vector<xmlNode*> elements(xmlNode* node);
// The motivo of every error element.
std::vector<std::string> errorReasons(const Dump& dump);
// Deepest element nesting under BERDOC (BERDOC's children are depth 1).
int maxDepth(const Dump& dump);

}  // namespace bertest
