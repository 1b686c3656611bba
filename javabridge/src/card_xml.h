// The card XML of retriveCert: every listed card with one empty CERT
// element per certificate, whose attributes are the certificate's fields.
#pragma once

#include <string>

#include "card_records.h"

namespace malvoc {

struct CardXml {
    enum Kind {
        Document,      // text holds the document
        BufferFailed,  // the memory buffer could not be made
        WriterFailed,  // the writer could not be made, or a CARD, CERT or end could not be written
        NoDocument,    // the declaration or CARDS could not be written
    };
    Kind kind;
    std::string text;
};

// The document for the first cardCount cards of listing (none when
// cardCount is 0 or less); the certificates of each listed card are read
// into listing as its element is written.
CardXml buildCardXml(Listing& listing, int cardCount);

}  // namespace malvoc
