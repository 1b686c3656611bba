// "xl" and "exl": the card and certificate list as XML, written by libxml2's
// text writer (declaration 1.0, ISO-8859-1, no indentation). Every attribute
// value goes through ConvertInput from ISO-8859-1 first.
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <memory>
#include <string>

#include "card_records.h"
#include "client_helpers.h"
#include "tessut.h"

namespace {

constexpr const char* kEncoding = "ISO-8859-1";

// The message "xl" prints for each failing step.
constexpr const char* kBufferFailed = "testXmlwriterMemory: Error creating the xml buffer\n";
constexpr const char* kWriterFailed = "testXmlwriterMemory: Error creating the xml writer\n";
constexpr const char* kStartDocumentFailed = "testXmlwriterMemory: Error at xmlTextWriterStartDocument\n";
constexpr const char* kCardsFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement CARDS\n";
constexpr const char* kNoCardFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement NO_CARD\n";
constexpr const char* kCardFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement CARD\n";
constexpr const char* kNoCertsFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement NO_CERTS\n";
constexpr const char* kCertFailed = "testXmlwriterMemory: Error at xmlTextWriterWriteElement CARD\n";
constexpr const char* kAttributeFailed = "testXmlwriterDoc: Error at xmlTextWriterWriteAttribute\n";
constexpr const char* kEndElementFailed = "testXmlwriterMemory: Error at xmlTextWriterEndElement\n";
constexpr const char* kEndDocumentFailed = "testXmlwriterMemory: Error at xmlTextWriterEndDocument\n";

struct BufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
struct WriterFree {
    void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};
struct XmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

const xmlChar* name(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// One document build; the first failing step names the message.
class CardXml {
public:
    // The document, or the message of the step that failed (failure() set).
    std::string build(Listing& listing, int cardCount);
    const char* failure() const { return failure_; }

private:
    bool step(int result, const char* message) {
        if (result < 0 && failure_ == nullptr) failure_ = message;
        return result >= 0;
    }
    bool attribute(const char* attributeName, const std::string& value) {
        std::unique_ptr<xmlChar, XmlFree> converted(ConvertInput(value.c_str(), kEncoding));
        // A value that did not convert is an attribute that cannot be written.
        const int result =
            converted ? xmlTextWriterWriteAttribute(writer_.get(), name(attributeName), converted.get()) : -1;
        return step(result, kAttributeFailed);
    }
    bool emptyElement(const char* elementName, const char* message) {
        return step(xmlTextWriterStartElement(writer_.get(), name(elementName)), message) &&
               step(xmlTextWriterEndElement(writer_.get()), kEndElementFailed);
    }
    bool field(const char* fieldName, const std::string& value) {
        return step(xmlTextWriterStartElement(writer_.get(), name("FIELD")), kCertFailed) &&
               attribute("NAME", fieldName) && attribute("VAL", value) &&
               step(xmlTextWriterEndElement(writer_.get()), kEndElementFailed);
    }
    bool card(Listing& listing, const TOLM_CARD& card);

    std::unique_ptr<xmlTextWriter, WriterFree> writer_;
    const char* failure_ = nullptr;
};

bool CardXml::card(Listing& listing, const TOLM_CARD& card) {
    if (!step(xmlTextWriterStartElement(writer_.get(), name("CARD")), kCardFailed)) return false;
    if (!attribute("SERIAL", fieldText(card.TokenSerial))) return false;
    const int certCount = listing.listCerts(card);
    if (certCount < 0 && !emptyElement("NO_CERTS", kNoCertsFailed)) return false;
    for (int j = 0; j < certCount; ++j) {
        char number[100];
        boundedFormat(number, sizeof number, "%d", j);
        if (!step(xmlTextWriterStartElement(writer_.get(), name("CERT")), kCertFailed) ||
            !field("CERT_NR", number) || !field("SLOT", fieldText(card.SlotId)) ||
            !field("TOKEN", fieldText(card.TokenIndex)) || !field("NICK", fieldText(listing.certs[j].NickName)) ||
            !step(xmlTextWriterEndElement(writer_.get()), kEndElementFailed))
            return false;
    }
    return step(xmlTextWriterEndElement(writer_.get()), kEndElementFailed);
}

std::string CardXml::build(Listing& listing, int cardCount) {
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!buffer) {
        failure_ = kBufferFailed;
        return {};
    }
    writer_.reset(xmlNewTextWriterMemory(buffer.get(), 0));
    if (!writer_) {
        failure_ = kWriterFailed;
        return {};
    }
    if (!step(xmlTextWriterStartDocument(writer_.get(), nullptr, kEncoding, nullptr), kStartDocumentFailed) ||
        !step(xmlTextWriterStartElement(writer_.get(), name("CARDS")), kCardsFailed))
        return {};
    if (cardCount <= 0) {
        if (!emptyElement("NO_CARD", kNoCardFailed)) return {};
    } else {
        for (int i = 0; i < cardCount; ++i) {
            if (isListedCard(listing.cards[i]) && !card(listing, listing.cards[i])) return {};
        }
    }
    if (!step(xmlTextWriterEndElement(writer_.get()), kEndElementFailed) ||
        !step(xmlTextWriterEndDocument(writer_.get()), kEndDocumentFailed))
        return {};
    // Freeing the writer flushes what it still holds into the buffer.
    writer_.reset();
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<size_t>(xmlBufferLength(buffer.get())));
}

// Lists the cards and builds their document; failure() tells when it failed.
std::string listAsXml(CardXml& xml) {
    Listing listing;
    const int cardCount = listing.listCards();
    return xml.build(listing, cardCount);
}

bool writeWholeFile(const char* path, const std::string& bytes) {
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

}  // namespace

int runXmlList(char**) {
    EngineRun engine;
    CardXml xml;
    const std::string document = listAsXml(xml);
    if (xml.failure() != nullptr) {
        printf("%s", xml.failure());
        return kExitFailed;
    }
    fwrite(document.data(), 1, document.size(), stdout);
    if (!writeWholeFile("Test.xml", document)) {
        fprintf(stderr, "tessut: cannot write Test.xml\n");
        return kExitFailed;
    }
    return engine.status(true);
}

int runXmlListQuiet(char**) {
    EngineRun engine;
    CardXml xml;
    const std::string document = listAsXml(xml);
    if (xml.failure() != nullptr) {
        printf("%s", "<ERROR />");
        return kExitFailed;
    }
    fwrite(document.data(), 1, document.size(), stdout);
    return engine.status(true);
}
