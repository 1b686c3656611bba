// Card and certificate listings for the console tool and the Java bridge.
#include "card_records.h"

#include <cstring>

// Capped at kMaxRecords so loops over cards stay inside its 50 records; zero or a negative count
// passes through unchanged.
int Listing::listCards() {
    TOLM_CARD* array = cards.get();
    const int count = Tolm_ListCards(&array);
    return count > kMaxRecords ? kMaxRecords : count;
}

// Certificates are looked up by the card's slot and token text, each cut at its field width; the
// count is capped the same way as for cards.
int Listing::listCerts(const TOLM_CARD& card) {
    const std::string slot = fieldText(card.SlotId);
    const std::string token = fieldText(card.TokenIndex);
    TOLM_CERT* array = certs.get();
    const int count = Tolm_ListCardCerts(slot.c_str(), token.c_str(), 0, &array);
    return count > kMaxRecords ? kMaxRecords : count;
}

bool isListedCard(const TOLM_CARD& card) {
    const std::string serial = fieldText(card.TokenSerial);
    return serial.size() >= 3 && serial != "0000000000000000";
}
