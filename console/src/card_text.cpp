// "l": cards and their certificates as text, partly Italian, as scripts
// parse it.
#include <cstdio>

#include "card_records.h"
#include "tessut.h"

int runList(char**) {
    EngineRun engine;
    Listing listing;
    const int cardCount = listing.listCards();
    // No cards, or a failed listing, still prints a line and returns through engine.status(true)
    // as a full listing does.
    if (cardCount <= 0) {
        printf("no card \n");
        return engine.status(true);
    }
    for (int i = 0; i < cardCount; ++i) {
        const TOLM_CARD& card = listing.cards[i];
        if (!isListedCard(card)) continue;
        printf("Seriale carta %s\n", fieldText(card.TokenSerial).c_str());
        const int certCount = listing.listCerts(card);
        // A negative count prints "no certs "; zero prints nothing after the serial line.
        if (certCount < 0) {
            printf("no certs \n");
            continue;
        }
        for (int j = 0; j < certCount; ++j) {
            // Slot and token are the card's, repeated in each certificate's block, numbered from
            // 0.
            printf("Cert n:%d\n", j);
            printf("Slot:%s\n", fieldText(card.SlotId).c_str());
            printf("Token:%s\n", fieldText(card.TokenIndex).c_str());
            printf("Cert:%s\n", fieldText(listing.certs[j].NickName).c_str());
        }
    }
    return engine.status(true);
}
