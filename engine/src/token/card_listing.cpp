// Tolm_ListCards and Tolm_ListCardCerts behind the exports.
#include "token/card_listing.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_state.h"
#include "db/listed_record.h"
#include "cert/record_text.h"
#include "common/ossl.h"
#include "token/card_address.h"
#include "token/token_objects.h"
#include "token/token_session.h"

namespace halvard::token {
namespace {

// More slots than any reader has: a larger count is a broken module.
constexpr CK_ULONG kMaxSlots = 1024;
// The desktop compares ModuleName only with values from the same field.
constexpr size_t kModuleNameMax = 128;
constexpr size_t kNickNameMax = 67;

// Slots with a token present; none when the module cannot tell.
std::vector<CK_SLOT_ID> presentSlots(const TOLM_MODULE& module) {
    if (module.C_GetSlotList == nullptr) return {};
    // A token may arrive between the count and the list: ask again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        CK_ULONG count = 0;
        if (module.C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count > kMaxSlots) return {};
        if (count == 0) return {};
        std::vector<CK_SLOT_ID> slots(count);
        CK_RV rv = module.C_GetSlotList(CK_TRUE, slots.data(), &count);
        if (rv == CKR_BUFFER_TOO_SMALL) continue;
        if (rv != CKR_OK || count > slots.size()) return {};
        slots.resize(count);
        return slots;
    }
    return {};
}

template <size_t Width>
void putText(char (&field)[Width], const std::string& text, size_t maxLength) {
    size_t length = std::min({text.size(), maxLength, Width - 1});
    memcpy(field, text.data(), length);
    field[length] = '\0';
}

// Label and serial are fixed-width blank-padded fields, not terminated
// strings: copied with their width.
template <size_t Width, size_t FromWidth>
void putField(char (&field)[Width], const unsigned char (&from)[FromWidth]) {
    static_assert(FromWidth < Width, "room for the terminator");
    memcpy(field, from, FromWidth);
    field[FromWidth] = '\0';
}

void fillCard(TOLM_CARD* card, const TOLM_MODULE& module, size_t tokenIndex, CK_SLOT_ID slot,
              const CK_TOKEN_INFO& info) {
    memset(card, 0, sizeof *card);
    putText(card->ProductName, "Vellumark", sizeof card->ProductName);
    putField(card->TokenSerial, info.serialNumber);
    putText(card->ModuleName2, module.name, kModuleNameMax);
    putText(card->ModuleName, module.name, kModuleNameMax);
    putText(card->SlotId, slotIdText(slot), sizeof card->SlotId);
    putText(card->TokenIndex, std::to_string(tokenIndex), sizeof card->TokenIndex);
    putField(card->TokenLabel, info.label);
}

// One certificate object into its record; false when its key id cannot be
// read. A value that is unreadable or no certificate leaves the record
// cleared.
bool listCertificate(const TokenSession& session, CK_OBJECT_HANDLE object, TOLM_CERT* record) {
    db::clearListedRecord(record);
    std::string value;
    if (!readAttribute(session, object, CKA_VALUE, &value)) return true;
    const unsigned char* der = reinterpret_cast<const unsigned char*>(value.data());
    X509Ptr certificate(d2i_X509(nullptr, &der, static_cast<long>(value.size())));
    if (!certificate) return true;
    std::string keyId;
    if (!readAttribute(session, object, CKA_ID, &keyId)) return false;
    db::fillListedRecord(record, certificate.get());
    cert::keepText(record->NickName, keyId, kNickNameMax);
    return true;
}

}  // namespace

int listCards(TOLM_CARD* cards) {
    if (!engine::isStarted() || cards == nullptr) return TOLM_NOT_STARTED;
    int written = 0;
    for (size_t index = 0; index < engine::moduleCount(); ++index) {
        const TOLM_MODULE& module = *engine::moduleAt(static_cast<long>(index));
        if (module.C_GetTokenInfo == nullptr) continue;
        for (CK_SLOT_ID slot : presentSlots(module)) {
            if (written == db::kListCapacity) return written;
            CK_TOKEN_INFO info;
            if (module.C_GetTokenInfo(slot, &info) != CKR_OK) continue;
            if (memcmp(info.manufacturerID, "N/A", 3) == 0) continue;
            fillCard(&cards[written++], module, index, slot, info);
        }
    }
    return written;
}

int listCardCerts(const std::optional<CardAddress>& address, TOLM_CERT* certs) {
    if (!engine::isStarted() || certs == nullptr) return TOLM_NOT_STARTED;
    const std::optional<Card> card = findCard(address);
    if (!card) return TOLM_NOT_STARTED;
    TokenSession session(*card->module, card->slot);
    if (!session.isOpen()) return TOLM_NOT_STARTED;

    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE pattern = {CKA_CLASS, &certificateClass, sizeof certificateClass};
    const Search search = findObjects(session, &pattern, 1, db::kListCapacity + 1);
    if (!search.complete()) return TOLM_NOT_STARTED;
    const std::vector<CK_OBJECT_HANDLE>& objects = search.found;
    if (objects.empty() || objects.size() > static_cast<size_t>(db::kListCapacity)) return TOLM_NOT_STARTED;

    int result = static_cast<int>(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!listCertificate(session, objects[i], &certs[i])) result = TOLM_NOT_STARTED;
    }
    return result;
}

}  // namespace halvard::token
