/*
 * Turns a card's token index and slot id texts into its loaded module and numeric slot, and writes
 * slot ids back as decimal text.
 */
#include "token/card_handle.h"

#include <cstdio>
#include <cstdlib>

#include "core/engine_state.h"

namespace halvard::token {

bool findCard(const char* tokenIndex, const char* slotId, Card* card) {
    if (slotId == nullptr) return false;
    const TOLM_MODULE* module = engine::findModule(tokenIndex);
    if (module == nullptr) return false;
    card->module = module;
    // Text without leading digits reads as slot 0.
    card->slot = strtoul(slotId, nullptr, 10);
    return true;
}

std::string slotIdText(CK_SLOT_ID slot) {
    char text[32];
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(slot));
    return text;
}

}  // namespace halvard::token
