// CMS_Decode's core: the first card certificate that is a recipient of the
// message lends its card key; the content key is unwrapped on the card
// (C_Decrypt, CKM_RSA_PKCS), the content decrypted by the crypto library.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "db/listed_record.h"
#include "common/ossl.h"
#include "common/secret.h"
#include "common/output_file.h"
#include "envelope/cms_encrypt.h"
#include "halvard.h"
#include "token/card_address.h"
#include "token/card_listing.h"
#include "token/signer_key.h"

namespace halvard::envelope {
namespace {

// The match: the card source carrying the PIN, the key id the card reported for the certificate,
// and the certificate, which CMS_decrypt uses to pick its recipient info.
struct CardRecipient {
    token::CardSource card;
    std::string keyId;
    X509Ptr cert;
};

// Only key-transport recipient infos are compared; the comparison returns 0 when the info's
// recipient identifier names this certificate.
bool isRecipient(CMS_ContentInfo* cms, X509* cert) {
    STACK_OF(CMS_RecipientInfo)* recipients = CMS_get0_RecipientInfos(cms);
    for (int i = 0; i < sk_CMS_RecipientInfo_num(recipients); ++i) {
        CMS_RecipientInfo* info = sk_CMS_RecipientInfo_value(recipients, i);
        if (CMS_RecipientInfo_type(info) == CMS_RECIPINFO_TRANS && CMS_RecipientInfo_ktri_cert_cmp(info, cert) == 0)
            return true;
    }
    return false;
}

// Cards in listing order, each card's certificates in order: the first that
// the message names as a key-transport recipient.
bool findCardRecipient(CMS_ContentInfo* cms, const char* pin, CardRecipient* found) {
    // Both lists are sized to the listing capacity; a negative count from a failed listing runs no
    // iteration.
    std::vector<TOLM_CARD> cards(db::kListCapacity);
    const int cardCount = token::listCards(cards.data());
    std::vector<TOLM_CERT> certs(db::kListCapacity);
    for (int c = 0; c < cardCount; ++c) {
        const TOLM_CARD& card = cards[static_cast<size_t>(c)];
        const std::optional<token::CardAddress> address = token::cardAddressOf(card.SlotId, card.TokenIndex);
        const int certCount = token::listCardCerts(address, certs.data());
        for (int i = 0; i < certCount; ++i) {
            const char* keyId = certs[static_cast<size_t>(i)].NickName;
            // A certificate without a key id cannot lend a card key, so it is skipped.
            if (keyId[0] == '\0') continue;
            token::CardSource source;
            source.address = address;
            source.keyId = keyId;
            source.pin = Secret(pin);
            std::string keyIdCopy;
            // The certificate is read back from the card through this source; keyIdCopy receives
            // the id later used to build the card key.
            X509Ptr cert = token::getSignerCertificate(source, &keyIdCopy);
            if (cert && isRecipient(cms, cert.get())) {
                found->card = std::move(source);
                found->keyId = keyIdCopy;
                found->cert = std::move(cert);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int decryptFile(const char* inputPath, const char* outputPath, const char* pin) {
    if (inputPath == nullptr || outputPath == nullptr || pin == nullptr) return TOLM_CMS_DECODE_FAIL;
    // Loads error strings, ciphers and digests so the message's algorithms can be found and
    // ERR_print_errors_fp has texts to print.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    // Input and output naming one file are refused before anything is opened.
    if (sameFile(inputPath, outputPath)) return TOLM_CMS_DECODE_FAIL;
    BioPtr in(BIO_new_file(inputPath, "rb"));
    if (!in) return TOLM_CMS_DECODE_FAIL;
    BIO* detached = nullptr;
    // For a multipart signed S/MIME message the library hands back the detached content in
    // detached; detachedOwner frees it on every return.
    CmsPtr cms(SMIME_read_CMS(in.get(), &detached));
    BioPtr detachedOwner(detached);
    if (!cms) return TOLM_CMS_DECODE_FAIL;

    CardRecipient recipient;
    if (!findCardRecipient(cms.get(), pin, &recipient)) return TOLM_CMS_DECODE_FAIL;
    // The card key as the signing exports build it: no OTP, no session.
    PKeyPtr key = token::buildTokenKey(recipient.card, recipient.keyId, nullptr, 0);
    if (!key) return TOLM_CMS_DECODE_FAIL;

    OutputFile output(outputPath);
    BIO* out = output.bio();
    if (out == nullptr) return TOLM_CMS_DECODE_FAIL;
    // CMS_BINARY passes the content through without line-ending translation; on failure the
    // library's error queue goes to stderr.
    if (CMS_decrypt(cms.get(), key.get(), recipient.cert.get(), detached, out, CMS_BINARY) != 1) {
        fputs("Error Decrypting Data\n", stderr);
        ERR_print_errors_fp(stderr);
        return TOLM_CMS_DECODE_FAIL;
    }
    // A decrypted output counts only once committed; a failed commit gives the same decode failure
    // code.
    if (!output.commit()) return TOLM_CMS_DECODE_FAIL;
    return TOLM_OK;
}

}  // namespace halvard::envelope
