// The card XML scaffold (see card_xml_writer.h) over libxml2's text writer.
#include "card_xml_writer.h"

#include "client_helpers.h"

namespace {

// The one encoding name serves both as the XML declaration's encoding and as the source encoding
// of every attribute value.
constexpr const char* kEncoding = "ISO-8859-1";

const xmlChar* xmlName(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

}  // namespace

// The buffer comes first because the writer is made over it; resetting replaces whatever an
// earlier open left.
CardXmlWriter::Opened CardXmlWriter::open() {
    buffer_.reset(xmlBufferCreate());
    if (!buffer_) return Opened::BufferFailed;
    writer_.reset(xmlNewTextWriterMemory(buffer_.get(), 0));
    if (!writer_) return Opened::WriterFailed;
    return Opened::Ready;
}

bool CardXmlWriter::startDocument() {
    return xmlTextWriterStartDocument(writer_.get(), nullptr, kEncoding, nullptr) >= 0;
}

bool CardXmlWriter::startElement(const char* name) {
    return xmlTextWriterStartElement(writer_.get(), xmlName(name)) >= 0;
}

bool CardXmlWriter::attribute(const char* name, const std::string& value) {
    // A value that does not convert leaves converted null, so the writer is never called with it.
    halvard::XmlTextPtr converted(ConvertInput(value.c_str(), kEncoding));
    return converted && xmlTextWriterWriteAttribute(writer_.get(), xmlName(name), converted.get()) >= 0;
}

bool CardXmlWriter::endElement() { return xmlTextWriterEndElement(writer_.get()) >= 0; }

bool CardXmlWriter::endDocument() { return xmlTextWriterEndDocument(writer_.get()) >= 0; }

std::string CardXmlWriter::take() {
    // Freeing the writer flushes what it still holds into the buffer.
    writer_.reset();
    // The bytes are copied by the buffer's length into the string before the buffer is released,
    // so the document outlives both.
    std::string document(reinterpret_cast<const char*>(xmlBufferContent(buffer_.get())),
                         static_cast<size_t>(xmlBufferLength(buffer_.get())));
    buffer_.reset();
    return document;
}
