// The pre-pass over an XML document: expat with two element handlers and a
// counter, stopped at the first element too deep.
#include "xml_limits.h"

#include <expat.h>

#include <climits>
#include <memory>

namespace desktop {
namespace {

// State shared by both handlers: the parser to stop, the current count of open elements, and
// whether the limit was passed.
struct Depth {
    XML_Parser parser;
    size_t open = 0;
    bool tooDeep = false;
};

void XMLCALL opened(void* data, const XML_Char*, const XML_Char**) {
    auto* depth = static_cast<Depth*>(data);
    // The element at depth 257 is the first one refused. A non-resumable stop makes XML_Parse
    // return an error, and tooDeep records why.
    if (++depth->open > kXmlMaxDepth) {
        depth->tooDeep = true;
        XML_StopParser(depth->parser, XML_FALSE);
    }
}

void XMLCALL closed(void* data, const XML_Char*) { --static_cast<Depth*>(data)->open; }

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

bool XmlWithinLimits(const char* data, size_t size, size_t maxSize) {
    // XML_Parse takes the length as an int, so a larger buffer is refused rather than cut.
    if (data == nullptr || size == 0 || size > maxSize || size > static_cast<size_t>(INT_MAX)) return false;
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    Depth depth{parser.get()};
    XML_SetUserData(parser.get(), &depth);
    XML_SetElementHandler(parser.get(), opened, closed);
    // The whole buffer is fed at once as the final chunk.
    const XML_Status status = XML_Parse(parser.get(), data, static_cast<int>(size), XML_TRUE);
    return status == XML_STATUS_OK && !depth.tooDeep;
}

}  // namespace desktop
