/*
 * Fetches a card's certificate by key id: cardCertificate finds the card and opens a session
 * without login, then readCardCertificate takes the first matching certificate object and decodes
 * its DER value.
 */
#include "token/card_key_cert.h"

#include "core/engine_state.h"
#include "token/card_key_ops.h"
#include "token/token_objects.h"
#include "token/token_session.h"

namespace halvard::token {

X509Ptr readCardCertificate(const SessionRef& session, const std::string& keyId) {
    CK_OBJECT_HANDLE object = findKeyObject(session, CKO_CERTIFICATE, keyId).first();
    std::string value;
    if (object == CK_INVALID_HANDLE || !readAttribute(session, object, CKA_VALUE, &value)) return {};
    const unsigned char* der = reinterpret_cast<const unsigned char*>(value.data());
    // d2i_X509 gives NULL for bytes that are not a certificate, as for a missing object.
    return X509Ptr(d2i_X509(nullptr, &der, static_cast<long>(value.size())));
}

X509Ptr cardCertificate(const CardSource& source) {
    if (!engine::isStarted() || !source.keyId) return {};
    const std::optional<Card> card = findCard(source.address);
    if (!card) return {};
    TokenSession session(*card->module, card->slot);
    if (!session.isOpen()) return {};
    return readCardCertificate(session, *source.keyId);
}

}  // namespace halvard::token
