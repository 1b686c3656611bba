// The scaffold of the card XML that the console tool ("xl", "exl") and the
// Java bridge (retriveCert) write: one libxml2 text writer into memory,
// declaration 1.0 with encoding ISO-8859-1, no indentation, every attribute
// value converted from ISO-8859-1 by ConvertInput first. Each caller keeps
// its own elements and its own answer to a failed step.
#pragma once

#include <string>

#include "common/ossl.h"

class CardXmlWriter {
public:
    enum class Opened { Ready, BufferFailed, WriterFailed };
    // Makes the memory buffer, then the writer into it.
    Opened open();

    // Each step is true when libxml2 took it.
    bool startDocument();
    bool startElement(const char* name);
    // False also when the value does not convert: such an attribute cannot be written.
    bool attribute(const char* name, const std::string& value);
    bool endElement();
    bool endDocument();

    // The document written so far; the writer and the buffer are gone after it.
    std::string take();

private:
    halvard::XmlBufferPtr buffer_;
    halvard::XmlTextWriterPtr writer_;
};
