// The card XML, written through the card XML scaffold the console tool uses
// too (clients/card_xml_writer.h). Every attribute value goes through
// ConvertInput from ISO-8859-1, and the writer encodes the document back to
// ISO-8859-1, so each attribute carries the field's bytes unchanged
// (characters beyond ISO-8859-1 become character references).
#include "card_xml.h"

#include <utility>

#include "card_xml_writer.h"

namespace malvoc {
namespace {

const char* flagText(int32_t value) { return value != 0 ? "true" : "false"; }

// The 29 attributes taken from the record itself, in their fixed order.
// Their failures are not looked at: the element stays usable without them.
void writeCertAttributes(CardXmlWriter& writer, const TOLM_CERT& cert) {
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
    for (const auto& [name, value] : attributes) writer.attribute(name, value);
}

bool writeCard(CardXmlWriter& writer, Listing& listing, const TOLM_CARD& card) {
    if (!writer.startElement("CARD") || !writer.attribute("SERIAL", fieldText(card.TokenSerial))) return false;
    // A failed listing leaves the CARD element empty.
    const int certCount = listing.listCerts(card);
    for (int j = 0; j < certCount; ++j) {
        if (!writer.startElement("CERT")) return false;
        writer.attribute("SlotName", fieldText(card.SlotId));
        writer.attribute("TokenName", fieldText(card.TokenIndex));
        writer.attribute("NickName", fieldText(listing.certs[j].NickName));
        writeCertAttributes(writer, listing.certs[j]);
        if (!writer.endElement()) return false;
    }
    return writer.endElement();
}

}  // namespace

CardXml buildCardXml(Listing& listing, int cardCount) {
    CardXmlWriter writer;
    switch (writer.open()) {
        case CardXmlWriter::Opened::BufferFailed:
            return {CardXml::BufferFailed, {}};
        case CardXmlWriter::Opened::WriterFailed:
            return {CardXml::WriterFailed, {}};
        case CardXmlWriter::Opened::Ready:
            break;
    }
    if (!writer.startDocument() || !writer.startElement("CARDS")) return {CardXml::NoDocument, {}};
    for (int i = 0; i < cardCount; ++i) {
        if (isListedCard(listing.cards[i]) && !writeCard(writer, listing, listing.cards[i]))
            return {CardXml::WriterFailed, {}};
    }
    if (!writer.endElement() || !writer.endDocument()) return {CardXml::WriterFailed, {}};
    return {CardXml::Document, writer.take()};
}

}  // namespace malvoc
