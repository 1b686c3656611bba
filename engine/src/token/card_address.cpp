/*
 * Turns a caller's slot and token-index texts into an address, and an address into a card whose
 * module is loaded.
 */
#include "token/card_address.h"

#include <cstdio>
#include <cstdlib>

#include "common/decimal_text.h"
#include "core/engine_state.h"

namespace halvard::token {

std::optional<CardAddress> cardAddressOf(const char* slotId, const char* tokenIndex) {
    if (slotId == nullptr || tokenIndex == nullptr) return std::nullopt;
    CardAddress address;
    address.module = decimalPrefix(tokenIndex);
    // No end pointer is checked, so a text without leading digits gives slot 0.
    address.slot = strtoul(slotId, nullptr, 10);
    return address;
}

std::optional<Card> findCard(const std::optional<CardAddress>& address) {
    if (!address) return std::nullopt;
    const TOLM_MODULE* module = engine::moduleAt(address->module);
    // moduleAt decides whether the index names a loaded module.
    if (module == nullptr) return std::nullopt;
    return Card{module, address->slot};
}

std::string slotIdText(CK_SLOT_ID slot) {
    char text[32];
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(slot));
    return text;
}

}  // namespace halvard::token
