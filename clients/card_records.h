// The card and certificate records of one listing, and how the console tool
// and the Java bridge read them: which cards they list, and a record's text
// fields taken only up to their width.
#pragma once

#include <memory>
#include <string>

#include "halvard.h"

constexpr int kMaxRecords = 50;

// Heap arrays of 50 records, as the library's listings expect.
struct Listing {
    std::unique_ptr<TOLM_CARD[]> cards{new TOLM_CARD[kMaxRecords]()};
    std::unique_ptr<TOLM_CERT[]> certs{new TOLM_CERT[kMaxRecords]()};

    // Tolm_ListCards: the number of cards, or 0 or less for none.
    int listCards();
    // Tolm_ListCardCerts for one card: the number of certificates, or negative.
    int listCerts(const TOLM_CARD& card);
};

// A fixed-width field's text, up to its terminator or its width.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    size_t length = 0;
    while (length < N && field[length] != '\0') ++length;
    return std::string(field, length);
}

// A card is listed only when its serial has at least 3 characters and is not
// sixteen zeros (a blank serial still counts).
bool isListedCard(const TOLM_CARD& card);
