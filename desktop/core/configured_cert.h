// Whether the signing certificate the user configured can be used right
// now: its card is in a reader (serial number and module name as stored),
// or the remote-signing account's password is held for the account's user.
// The remote check also picks the service the signing will talk to.
#pragma once

#include <functional>

#include "halvard.h"

// 0 or 1 from the run-time library's generator, seeded with the current
// second at every call (two calls within one second agree). Every pick
// between the two remote-signing services uses it.
int CoinFlip();

// True when the configured certificate is usable now.
//
// cards: the caller's array of at least 50 records; count: what the card
// listing answered (0 when no listing ran, negative for its failure);
// matchedCard: the index of the first
// record whose TokenSerial and ModuleName equal Serial and Module, else -1.
// The signing uses that record's SlotId and TokenIndex.
//
// Card check (also for a remote Token with no cached password): starts the
// library when needed (left running) and lists the cards. Remote check (Token
// beginning "http" with a cached password): sets Token, in memory only, to
// one service picked by CoinFlip, or to the other one when the picked one
// does not answer; the result depends only on the cached password's user.
// No card is listed then: count 0, matchedCard -1.
bool IsConfiguredCertAvailable(TOLM_CARD* cards, int* count, int* matchedCard);

namespace desktop {

// Tests set the coin; nullptr puts the generator back.
void useCoinFlip(std::function<int()> coin);

}  // namespace desktop
