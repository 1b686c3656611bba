// Card and certificate listing exports. Both take the address of the
// caller's pointer to its array of 50 records, not the array itself.
#include "core/guarded.h"
#include "halvard.h"
#include "token/card_address.h"
#include "token/card_listing.h"

extern "C" {

HALVARD_API int Tolm_ListCards(TOLM_CARD** cards) {
    return halvard::guarded(TOLM_NOT_STARTED,
                            [&] { return halvard::token::listCards(cards != nullptr ? *cards : nullptr); });
}

HALVARD_API int Tolm_ListCardCerts(const char* slotId, const char* tokenIndex, int, TOLM_CERT** certs) {
    return halvard::guarded(TOLM_NOT_STARTED, [&] {
        return halvard::token::listCardCerts(halvard::token::cardAddressOf(slotId, tokenIndex),
                                             certs != nullptr ? *certs : nullptr);
    });
}

}  // extern "C"
