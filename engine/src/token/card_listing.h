// Card and certificate listing: every token present in a slot of every
// loaded module as a TOLM_CARD, and the certificate objects of one token as
// TOLM_CERT records.
#pragma once

#include <optional>

#include "halvard.h"
#include "token/card_address.h"

namespace halvard::token {

// Tolm_ListCards into the caller's array of kListCapacity records: the
// number written, never more than that; TOLM_NOT_STARTED when the engine is
// not started (or there is no array).
int listCards(TOLM_CARD* cards);

// Tolm_ListCardCerts into the caller's array of kListCapacity records: the
// number of certificate objects (1..50), each of their records written
// (cleared when its certificate cannot be read); TOLM_NOT_STARTED when the
// engine is not started, there is no address or it names no loaded module, no session opens,
// the search fails, the token holds none or more than 50, or a key id cannot
// be read.
int listCardCerts(const std::optional<CardAddress>& address, TOLM_CERT* certs);

}  // namespace halvard::token
