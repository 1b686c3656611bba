// The signing family: attached, large-file, parallel and counter signatures,
// and the signer certificate exported to a file. The key texts are read here,
// once, into a key source; nothing below sees them.
#include <cstring>
#include <optional>
#include <string>

#include "common/secret.h"
#include "core/guarded.h"
#include "envelope/big_sign.h"
#include "envelope/countersign_document.h"
#include "envelope/resign_document.h"
#include "envelope/sign_document.h"
#include "halvard.h"
#include "remote/remote_client.h"
#include "token/card_address.h"
#include "token/key_source.h"
#include "token/signer_key.h"

namespace {

using halvard::Secret;
using halvard::token::KeySource;

// Compared exactly with strcmp, so only this spelling means no session; "nosession" is kept as a
// session.
constexpr char kNoSession[] = "NOSESSION";

// NULL becomes an empty optional, while an empty string stays a present, empty value, so absent
// and blank fields stay apart.
std::optional<std::string> textOrNone(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Same rule as textOrNone, wrapping present text in a Secret.
std::optional<Secret> secretOrNone(const char* text) {
    return text != nullptr ? std::optional<Secret>(Secret(text)) : std::nullopt;
}

// The one place the key texts are read. tokenOrUrl beginning with "http"
// (exactly, case-sensitive) names a remote account, anything else a card.
KeySource keySourceOf(const char* slotOrUser, const char* tokenOrUrl, const char* selector, const char* pinOrPassword,
                      const char* otpPassword, const char* session, const char* otpType) {
    if (tokenOrUrl != nullptr && strncmp(tokenOrUrl, "http", 4) == 0) {
        halvard::token::RemoteAccount account;
        account.url = tokenOrUrl;
        // For a remote account slotOrUser is the user and selector picks the certificate.
        account.user = textOrNone(slotOrUser);
        account.certificateSelector = textOrNone(selector);
        // Passwords become Secrets rather than strings; an absent one stays absent rather than
        // empty.
        account.password = secretOrNone(pinOrPassword);
        account.otpPassword = secretOrNone(otpPassword);
        // The service's own word for "no session" means none as well.
        if (session != nullptr && strcmp(session, kNoSession) != 0) account.session = Secret(session);
        account.otpType = otpType != nullptr ? otpType : halvard::remote::kDefaultOtpType;
        return account;
    }
    // Only the remote branch reads otpPassword, session and otpType; a card ignores them.
    halvard::token::CardSource card;
    // For a card, slotOrUser and tokenOrUrl together locate the card, selector names the key, and
    // pinOrPassword is the PIN.
    card.address = halvard::token::cardAddressOf(slotOrUser, tokenOrUrl);
    card.keyId = textOrNone(selector);
    card.pin = secretOrNone(pinOrPassword);
    return card;
}

// Every signing export builds its request here, pairing one key source with the paths and digest
// selector; it runs inside each export's guarded lambda, so the key texts are read there.
halvard::envelope::SigningRequest requestOf(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                            const char* inputPath, const char* outputPath, const char* pinOrPassword,
                                            int digestSelector, const char* otpPassword, const char* session,
                                            const char* otpType) {
    halvard::envelope::SigningRequest request;
    // The key source is built first; the remaining fields take the paths and digestSelector as
    // given, with no checks here.
    request.key = keySourceOf(slotOrUser, tokenOrUrl, selector, pinOrPassword, otpPassword, session, otpType);
    request.inputPath = inputPath;
    request.outputPath = outputPath;
    request.digestSelector = digestSelector;
    return request;
}

}  // namespace

extern "C" {

// The seventh argument is never read; the envelope work is signDocument's, and its answer is
// returned.
HALVARD_API int Tolm_SignDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                  const char* inputPath, const char* outputPath, const char* pinOrPassword,
                                  const char* /* never read */, int digestSelector, const char* otpPassword,
                                  const char* session, const char* otpType) {
    return halvard::guarded(TOLM_FAIL, [&] {
        auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword, digestSelector,
                                 otpPassword, session, otpType);
        return halvard::envelope::signDocument(request);
    });
}

// Any nonzero detached means true; the other arguments take the same path as in Tolm_SignDocument.
HALVARD_API int Tolm_SignBigDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                     const char* inputPath, const char* outputPath, const char* pinOrPassword,
                                     int detached, int digestSelector, const char* otpPassword, const char* session,
                                     const char* otpType) {
    return halvard::guarded(TOLM_FAIL, [&] {
        auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword, digestSelector,
                                 otpPassword, session, otpType);
        return halvard::envelope::signBigDocument(request, detached != 0);
    });
}

// Built like Tolm_SignDocument but handed to resignDocument.
HALVARD_API int Tolm_ReSignDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                    const char* inputPath, const char* outputPath, const char* pinOrPassword,
                                    const char* /* never read */, int digestSelector, const char* otpPassword,
                                    const char* session, const char* otpType) {
    return halvard::guarded(TOLM_FAIL, [&] {
        auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword, digestSelector,
                                 otpPassword, session, otpType);
        return halvard::envelope::resignDocument(request);
    });
}

// The sixth and eleventh arguments are never read; capacity, records and targetIndex go unchanged
// to counterSignDocument alongside the request.
HALVARD_API int Tolm_CounterSignDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                         const char* inputPath, const char* outputPath, int /* never read */,
                                         int capacity, TOLM_SIGNER* records, int targetIndex, const char* pinOrPassword,
                                         const char* /* never read */, int digestSelector, const char* otpPassword,
                                         const char* session, const char* otpType) {
    return halvard::guarded(TOLM_FAIL, [&] {
        auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword, digestSelector,
                                 otpPassword, session, otpType);
        return halvard::envelope::counterSignDocument(request, capacity, records, targetIndex);
    });
}

HALVARD_API int Tolm_SaveCertToFile(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                    const char* pinOrPassword, const char* outputPath, const char* otpType) {
    return halvard::guarded(TOLM_FAIL, [&] {
        // No OTP password or session is passed, so a remote account here carries neither, and its
        // otpType falls back to the default when NULL.
        const KeySource source =
            keySourceOf(slotOrUser, tokenOrUrl, selector, pinOrPassword, nullptr, nullptr, otpType);
        return halvard::token::saveCertToFile(source, outputPath);
    });
}

}  // extern "C"
