// "xl" and "exl": the card and certificate list as XML, written through the
// card XML scaffold (clients/card_xml_writer.h) that the Java bridge
// writes its document with too.
#include <cstdio>
#include <string>

#include "card_records.h"
#include "card_xml_writer.h"
#include "client_helpers.h"
#include "tessut.h"

namespace {

// The message "xl" prints for each failing step.
constexpr const char* kBufferFailed = "testXmlwriterMemory: Error creating the xml buffer\n";
constexpr const char* kWriterFailed = "testXmlwriterMemory: Error creating the xml writer\n";
constexpr const char* kStartDocumentFailed = "testXmlwriterMemory: Error at xmlTextWriterStartDocument\n";
constexpr const char* kCardsFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement CARDS\n";
constexpr const char* kNoCardFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement NO_CARD\n";
constexpr const char* kCardFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement CARD\n";
constexpr const char* kNoCertsFailed = "testXmlwriterMemory: Error at xmlTextWriterStartElement NO_CERTS\n";
// Also the message for a failed CERT start and a failed FIELD start, as card() and field() use it.
constexpr const char* kCertFailed = "testXmlwriterMemory: Error at xmlTextWriterWriteElement CARD\n";
constexpr const char* kAttributeFailed = "testXmlwriterDoc: Error at xmlTextWriterWriteAttribute\n";
constexpr const char* kEndElementFailed = "testXmlwriterMemory: Error at xmlTextWriterEndElement\n";
constexpr const char* kEndDocumentFailed = "testXmlwriterMemory: Error at xmlTextWriterEndDocument\n";

// One document build; the first failing step names the message.
class CardXml {
public:
    // The document, or the message of the step that failed (failure() set).
    std::string build(Listing& listing, int cardCount);
    // Null after build means the document is whole; otherwise it is the first failing step's
    // message.
    const char* failure() const { return failure_; }

private:
    // Only the first failure is kept, so a later step that also fails cannot replace the message;
    // returning done lets a && chain stop at the failing step.
    bool step(bool done, const char* message) {
        if (!done && failure_ == nullptr) failure_ = message;
        return done;
    }
    bool attribute(const char* attributeName, const std::string& value) {
        return step(writer_.attribute(attributeName, value), kAttributeFailed);
    }
    bool endElement() { return step(writer_.endElement(), kEndElementFailed); }
    bool emptyElement(const char* elementName, const char* message) {
        return step(writer_.startElement(elementName), message) && endElement();
    }
    // One FIELD element with NAME and VAL attributes and no content.
    bool field(const char* fieldName, const std::string& value) {
        return step(writer_.startElement("FIELD"), kCertFailed) && attribute("NAME", fieldName) &&
               attribute("VAL", value) && endElement();
    }
    bool card(Listing& listing, const TOLM_CARD& card);

    CardXmlWriter writer_;
    const char* failure_ = nullptr;
};

// A negative certificate count gives an empty NO_CERTS child, zero gives a CARD with only its
// SERIAL, and each certificate becomes a CERT of four FIELDs; a failure returns with elements
// still open, which build answers by discarding the whole document.
bool CardXml::card(Listing& listing, const TOLM_CARD& card) {
    if (!step(writer_.startElement("CARD"), kCardFailed)) return false;
    if (!attribute("SERIAL", fieldText(card.TokenSerial))) return false;
    const int certCount = listing.listCerts(card);
    if (certCount < 0 && !emptyElement("NO_CERTS", kNoCertsFailed)) return false;
    for (int j = 0; j < certCount; ++j) {
        char number[100];
        // An int needs at most 11 characters with its sign, so "%d" always fits the 100 bytes.
        boundedFormat(number, sizeof number, "%d", j);
        if (!step(writer_.startElement("CERT"), kCertFailed) || !field("CERT_NR", number) ||
            !field("SLOT", fieldText(card.SlotId)) || !field("TOKEN", fieldText(card.TokenIndex)) ||
            !field("NICK", fieldText(listing.certs[j].NickName)) || !endElement())
            return false;
    }
    return endElement();
}

std::string CardXml::build(Listing& listing, int cardCount) {
    // The two open failures set failure_ directly, since open reports them as an enum rather than
    // a bool.
    switch (writer_.open()) {
        case CardXmlWriter::Opened::BufferFailed:
            failure_ = kBufferFailed;
            return {};
        case CardXmlWriter::Opened::WriterFailed:
            failure_ = kWriterFailed;
            return {};
        case CardXmlWriter::Opened::Ready:
            break;
    }
    if (!step(writer_.startDocument(), kStartDocumentFailed) || !step(writer_.startElement("CARDS"), kCardsFailed))
        return {};
    // Zero or a negative count writes NO_CARD; a positive count whose cards are all unlisted
    // leaves CARDS empty.
    if (cardCount <= 0) {
        if (!emptyElement("NO_CARD", kNoCardFailed)) return {};
    } else {
        for (int i = 0; i < cardCount; ++i) {
            if (isListedCard(listing.cards[i]) && !card(listing, listing.cards[i])) return {};
        }
    }
    // take runs only after CARDS and the document are closed, so a returned document is always
    // complete.
    if (!endElement() || !step(writer_.endDocument(), kEndDocumentFailed)) return {};
    return writer_.take();
}

// Lists the cards and builds their document; failure() tells when it failed.
std::string listAsXml(CardXml& xml) {
    // The listing stays alive for the whole build, which reads both its card and its certificate
    // arrays.
    Listing listing;
    const int cardCount = listing.listCards();
    return xml.build(listing, cardCount);
}

// fclose is evaluated before written, so the file is closed even after a short write, and a close
// that fails to flush also reports false.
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
    // The failure is tested rather than the document; engine still stops the library as it goes
    // out of scope on this path.
    if (xml.failure() != nullptr) {
        printf("%s", xml.failure());
        return kExitFailed;
    }
    fwrite(document.data(), 1, document.size(), stdout);
    // The document has already reached stdout, so a Test.xml that cannot be written in the current
    // directory still ends with kExitFailed after the output.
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
        // "exl" prints only "<ERROR />" in place of the step's message and writes no Test.xml.
        printf("%s", "<ERROR />");
        return kExitFailed;
    }
    fwrite(document.data(), 1, document.size(), stdout);
    return engine.status(true);
}
