// A card by its address: the module's token index and the slot id. Callers
// name a card by the texts TOLM_CARD carries (from command lines, Java
// callers and stored settings, so any text at all); they are read into an
// address once, at the export, and every card operation finds its card from
// the address here.
#pragma once

#include <p11-kit/pkcs11.h>

#include <optional>
#include <string>

#include "core/token_module.h"

namespace halvard::token {

struct CardAddress {
    long module = 0;  // token index: the module's place in the table
    CK_SLOT_ID slot = 0;
};

// The address of the texts: the token index read like atoi, the slot id with
// strtoul (the inverse of slotIdText). None when either text is NULL; whether
// the address names a loaded module is for findCard to say.
std::optional<CardAddress> cardAddressOf(const char* slotId, const char* tokenIndex);

struct Card {
    const TOLM_MODULE* module = nullptr;
    CK_SLOT_ID slot = 0;
};

// The card at the address: none when there is no address or its token index
// names no loaded module (0 <= index < module count). The slot itself is the
// module's to judge.
std::optional<Card> findCard(const std::optional<CardAddress>& address);

// The slot id as TOLM_CARD carries it: "%lu" (CK_SLOT_ID is 64-bit here; the
// text is the same as "%d" for every id that fits an int).
std::string slotIdText(CK_SLOT_ID slot);

}  // namespace halvard::token
