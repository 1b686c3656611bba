// The card XML, written by libxml2's text writer: declaration 1.0 with
// encoding ISO-8859-1, no indentation. Every attribute value goes through
// ConvertInput from ISO-8859-1, and the writer encodes the document back to
// ISO-8859-1, so each attribute carries the field's bytes unchanged
// (characters beyond ISO-8859-1 become character references).
#include "card_xml.h"

#include <libxml/xmlwriter.h>

#include <utility>

#include "client_helpers.h"
#include "common/ossl.h"

namespace malvoc {
namespace {

constexpr const char* kEncoding = "ISO-8859-1";

void freeXmlText(xmlChar* text) { xmlFree(text); }

using BufferPtr = halvard::Owned<xmlBuffer, xmlBufferFree>;
using WriterPtr = halvard::Owned<xmlTextWriter, xmlFreeTextWriter>;
using XmlTextPtr = halvard::Owned<xmlChar, freeXmlText>;

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

bool writeAttribute(xmlTextWriter* writer, const char* name, const std::string& value) {
    XmlTextPtr converted(ConvertInput(value.c_str(), kEncoding));
    return converted && xmlTextWriterWriteAttribute(writer, xml(name), converted.get()) >= 0;
}

const char* flagText(int32_t value) { return value != 0 ? "true" : "false"; }

// The 29 attributes taken from the record itself, in their fixed order.
// Their failures are not looked at: the element stays usable without them.
void writeCertAttributes(xmlTextWriter* writer, const TOLM_CERT& cert) {
    const std::pair<const char*, std::string> attributes[] = {
        {"CACommonName", fieldText(cert.CACommonName)},
        {"CertPolicyId", fieldText(cert.CertPolicyId)},
        {"CertRootOk", flagText(cert.CertRootOk)},
        {"CertSignOk", flagText(cert.CertSignOk)},
        {"CertValidOk", flagText(cert.CertValidOk)},
        {"CommonName", fieldText(cert.CommonName)},
        {"CountryName", fieldText(cert.CountryName)},
        {"DateOfBirth", fieldText(cert.DateOfBirth)},
        {"DnQualifier", fieldText(cert.DnQualifier)},
        {"DomainComponentName", fieldText(cert.DomainComponentName)},
        {"Email", fieldText(cert.Email)},
        {"FiscalCode", fieldText(cert.FiscalCode)},
        {"GivenName", fieldText(cert.GivenName)},
        {"Issuer", fieldText(cert.Issuer)},
        {"KeyID", fieldText(cert.KeyID)},
        {"LocalityName", fieldText(cert.LocalityName)},
        {"NotAfter", fieldText(cert.NotAfter)},
        {"NotBefore", fieldText(cert.NotBefore)},
        {"NtpOk", flagText(cert.NtpOk)},
        {"OrgName", fieldText(cert.OrgName)},
        {"OrgUnitName", fieldText(cert.OrgUnitName)},
        {"PolicyID", fieldText(cert.PolicyID)},
        {"Pseudonym", fieldText(cert.Pseudonym)},
        {"SerialNumber", fieldText(cert.SerialNumber)},
        {"StateName", fieldText(cert.StateName)},
        {"Subject", fieldText(cert.Subject)},
        {"SurName", fieldText(cert.SurName)},
        {"Title", fieldText(cert.Title)},
        {"Type", cert.Type != '\0' ? std::string(1, cert.Type) : std::string()},
    };
    for (const auto& [name, value] : attributes) writeAttribute(writer, name, value);
}

bool writeCard(xmlTextWriter* writer, Listing& listing, const TOLM_CARD& card) {
    if (xmlTextWriterStartElement(writer, xml("CARD")) < 0 ||
        !writeAttribute(writer, "SERIAL", fieldText(card.TokenSerial)))
        return false;
    // A failed listing leaves the CARD element empty.
    const int certCount = listing.listCerts(card);
    for (int j = 0; j < certCount; ++j) {
        if (xmlTextWriterStartElement(writer, xml("CERT")) < 0) return false;
        writeAttribute(writer, "SlotName", fieldText(card.SlotId));
        writeAttribute(writer, "TokenName", fieldText(card.TokenIndex));
        writeAttribute(writer, "NickName", fieldText(listing.certs[j].NickName));
        writeCertAttributes(writer, listing.certs[j]);
        if (xmlTextWriterEndElement(writer) < 0) return false;
    }
    return xmlTextWriterEndElement(writer) >= 0;
}

}  // namespace

CardXml buildCardXml(Listing& listing, int cardCount) {
    BufferPtr buffer(xmlBufferCreate());
    if (!buffer) return {CardXml::BufferFailed, {}};
    WriterPtr writer(xmlNewTextWriterMemory(buffer.get(), 0));
    if (!writer) return {CardXml::WriterFailed, {}};
    if (xmlTextWriterStartDocument(writer.get(), nullptr, kEncoding, nullptr) < 0 ||
        xmlTextWriterStartElement(writer.get(), xml("CARDS")) < 0)
        return {CardXml::NoDocument, {}};
    for (int i = 0; i < cardCount; ++i) {
        if (isListedCard(listing.cards[i]) && !writeCard(writer.get(), listing, listing.cards[i]))
            return {CardXml::WriterFailed, {}};
    }
    if (xmlTextWriterEndElement(writer.get()) < 0 || xmlTextWriterEndDocument(writer.get()) < 0)
        return {CardXml::WriterFailed, {}};
    // Freeing the writer flushes what it still holds into the buffer.
    writer.reset();
    return {CardXml::Document, std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                                           static_cast<size_t>(xmlBufferLength(buffer.get())))};
}

}  // namespace malvoc
