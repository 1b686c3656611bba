// "s" and "rs": a file signed into an attached envelope with a card, or with
// the remote-signing service.
#include <cstdio>
#include <vector>

#include "card_records.h"
#include "halvard.h"
#include "secret_operands.h"
#include "tessut.h"

namespace {

int fail() {
    printf("error");
    return kExitFailed;
}

constexpr int kAttached = 0;

}  // namespace

int runCardSign(char** argv) {
    // Operands: src dst cert slot token pin.
    std::vector<halvard::Secret> secrets;
    if (!readSecretOperands(argv, {7}, secrets)) return fail();
    EngineRun engine;
    Listing listing;
    // Without a card nothing is signed and nothing is printed.
    if (listing.listCards() <= 0) return kExitFailed;
    if (Tolm_SignBigDocument(argv[5], argv[6], argv[4], argv[2], argv[3], secrets[0].c_str(), kAttached, cadesFlag,
                             "", nullptr, nullptr) != TOLM_OK)
        return fail();
    return engine.status(true);
}

int runRemoteSign(char** argv) {
    // Operands: src dst cert url username pin pintosign domain; the ninth
    // argument is the OTP password, the tenth the OTP type.
    std::vector<halvard::Secret> secrets;
    if (!readSecretOperands(argv, {7, 8}, secrets)) return fail();
    EngineRun engine;
    if (Tolm_SignBigDocument(argv[6], argv[5], argv[4], argv[2], argv[3], secrets[0].c_str(), kAttached, cadesFlag,
                             secrets[1].c_str(), nullptr, argv[9]) != TOLM_OK)
        return fail();
    return engine.status(true);
}
