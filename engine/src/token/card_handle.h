// A card as callers name it: the token index and slot id texts that
// TOLM_CARD carries (from command lines, Java callers and stored settings,
// so any text at all).
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

#include "core/token_module.h"

namespace halvard::token {

struct Card {
    const TOLM_MODULE* module = nullptr;
    CK_SLOT_ID slot = 0;
};

// The module of the token index (read like atoi; it must name a loaded
// module: 0 <= index < module count) and the slot id (read with strtoul,
// the inverse of slotIdText). False when either text is NULL or the index
// names no module; the slot itself is the module's to judge.
bool findCard(const char* tokenIndex, const char* slotId, Card* card);

// The slot id as TOLM_CARD carries it: "%lu" (CK_SLOT_ID is 64-bit here; the
// text is the same as "%d" for every id that fits an int).
std::string slotIdText(CK_SLOT_ID slot);

}  // namespace halvard::token
