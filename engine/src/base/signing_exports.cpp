// The signing family: attached, large-file, parallel and counter signatures,
// and the signer certificate exported to a file.
#include "core/guarded.h"
#include "envelope/big_sign.h"
#include "envelope/countersign_document.h"
#include "envelope/resign_document.h"
#include "envelope/sign_document.h"
#include "halvard.h"
#include "token/signer_key.h"

namespace {

// Packs the arguments that every signing export shares into one SigningRequest. Each export then
// differs only in its extra arguments and in the envelope call it makes.
halvard::envelope::SigningRequest requestOf(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                            const char* inputPath, const char* outputPath,
                                            const char* pinOrPassword, int digestSelector,
                                            const char* otpPassword, const char* session, const char* otpType) {
    halvard::envelope::SigningRequest request;
    request.slotOrUser = slotOrUser;
    request.tokenOrUrl = tokenOrUrl;
    request.selector = selector;
    request.inputPath = inputPath;
    request.outputPath = outputPath;
    request.pinOrPassword = pinOrPassword;
    request.digestSelector = digestSelector;
    request.otpPassword = otpPassword;
    request.session = session;
    request.otpType = otpType;
    return request;
}

}  // namespace

extern "C" {

HALVARD_API int Tolm_SignDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                  const char* inputPath, const char* outputPath, const char* pinOrPassword,
                                  const char* /* never read */, int digestSelector, const char* otpPassword,
                                  const char* session, const char* otpType) {
    // The unnamed string parameter is not passed to requestOf, so nothing the caller puts there
    // reaches signing.
    auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword,
                             digestSelector, otpPassword, session, otpType);
    // An exception from signDocument gives TOLM_FAIL; any other result is the envelope layer's own
    // code.
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::envelope::signDocument(request); });
}

HALVARD_API int Tolm_SignBigDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                     const char* inputPath, const char* outputPath, const char* pinOrPassword,
                                     int detached, int digestSelector, const char* otpPassword,
                                     const char* session, const char* otpType) {
    auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword,
                             digestSelector, otpPassword, session, otpType);
    // detached becomes a bool, so any nonzero value, not only 1, counts as true.
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::envelope::signBigDocument(request, detached != 0); });
}

HALVARD_API int Tolm_ReSignDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                    const char* inputPath, const char* outputPath, const char* pinOrPassword,
                                    const char* /* never read */, int digestSelector, const char* otpPassword,
                                    const char* session, const char* otpType) {
    auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword,
                             digestSelector, otpPassword, session, otpType);
    // This has the same shape as Tolm_SignDocument; only the envelope call differs.
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::envelope::resignDocument(request); });
}

HALVARD_API int Tolm_CounterSignDocument(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                         const char* inputPath, const char* outputPath, int /* never read */,
                                         int capacity, TOLM_SIGNER* records, int targetIndex,
                                         const char* pinOrPassword, const char* /* never read */,
                                         int digestSelector, const char* otpPassword, const char* session,
                                         const char* otpType) {
    // Two unnamed parameters are dropped here. capacity, records and targetIndex go to
    // counterSignDocument unchanged, and no checks are made on them at this level.
    auto request = requestOf(slotOrUser, tokenOrUrl, selector, inputPath, outputPath, pinOrPassword,
                             digestSelector, otpPassword, session, otpType);
    return halvard::guarded(TOLM_FAIL, [&] {
        // counterSignDocument receives the caller's records array together with its capacity, and
        // may write to it.
        return halvard::envelope::counterSignDocument(request, capacity, records, targetIndex);
    });
}

HALVARD_API int Tolm_SaveCertToFile(const char* slotOrUser, const char* tokenOrUrl, const char* selector,
                                    const char* pinOrPassword, const char* outputPath, const char* otpType) {
    // No SigningRequest is built here; the six arguments go straight to saveCertToFile, and an
    // exception gives TOLM_FAIL.
    return halvard::guarded(TOLM_FAIL, [&] {
        return halvard::token::saveCertToFile(slotOrUser, tokenOrUrl, selector, pinOrPassword, outputPath, otpType);
    });
}

}  // extern "C"
