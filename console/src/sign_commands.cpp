// "s" and "rs": a file signed into an attached envelope with a card, or with
// the remote-signing service.
#include <vector>

#include "card_records.h"
#include "halvard.h"
#include "secret_operands.h"
#include "tessut.h"

namespace {

constexpr int kAttached = 0;

// Both commands begin with src dst cert.
constexpr int kSource = 2, kDestination = 3, kCert = 4;
// "s": ... slot token pin.
constexpr int kSlot = 5, kToken = 6, kPin = 7;
// "rs": ... url username pin pintosign domain (the ninth argument is the OTP
// password, the tenth the OTP type).
constexpr int kUrl = 5, kUserName = 6, kPassword = 7, kOtpPassword = 8, kOtpType = 9;

}  // namespace

int runCardSign(char** argv) {
    std::vector<halvard::Secret> secrets;
    if (!readSecretOperands(argv, {kPin}, secrets)) return failWithError();
    EngineRun engine;
    Listing listing;
    // Without a card nothing is signed and nothing is printed.
    if (listing.listCards() <= 0) return kExitFailed;
    if (Tolm_SignBigDocument(argv[kSlot], argv[kToken], argv[kCert], argv[kSource], argv[kDestination],
                             secrets[0].c_str(), kAttached, cadesFlag, "", nullptr, nullptr) != TOLM_OK)
        return failWithError();
    return engine.status(true);
}

int runRemoteSign(char** argv) {
    std::vector<halvard::Secret> secrets;
    if (!readSecretOperands(argv, {kPassword, kOtpPassword}, secrets)) return failWithError();
    EngineRun engine;
    if (Tolm_SignBigDocument(argv[kUserName], argv[kUrl], argv[kCert], argv[kSource], argv[kDestination],
                             secrets[0].c_str(), kAttached, cadesFlag, secrets[1].c_str(), nullptr,
                             argv[kOtpType]) != TOLM_OK)
        return failWithError();
    return engine.status(true);
}
