/*
 * Decides whether the configured certificate can be used now. A Token starting "http" with a
 * cached password takes the remote path: one of the two services is picked by CoinFlip and tested,
 * and Token is switched to the other when the picked one does not answer. Any other Token starts
 * the library, lists the cards and looks for the stored serial and module. CoinFlip reads a
 * function-local seam first, so tests set through useCoinFlip decide every pick.
 */
#include "configured_cert.h"

#include <cstdlib>
#include <ctime>

#include "engine_bridge.h"
#include "ostrova.h"
#include "text_conversion.h"

namespace {

// Empty until useCoinFlip sets it; while empty, CoinFlip falls back to rand.
std::function<int()>& coinSeam() {
    static std::function<int()> coin;
    return coin;
}

constexpr int kCardCapacity = 50;

bool remoteAccountReady(Ostrova& app) {
    const bool first = CoinFlip() == 1;
    const wxString tried = first ? app.GetServerAS() : app.GetServerAS2();
    const wxString other = first ? app.GetServerAS2() : app.GetServerAS();
    app.SetToken(tried);
    int answered;
    {
        desktop::LibraryCall call;
        desktop::LocalCopy url(tried);
        answered = WS_TestUrl(url.get());
    }
    // Only the picked service is tested; the other is set as Token without any test of its own.
    if (answered == 0) app.SetToken(other);
    const wxString user = app.GetCachedPasswordUser();
    // The URL test above changes only Token, not this result.
    return !app.GetCachedPassword().empty() && !user.empty() && user == app.GetUserNameAS();
}

}  // namespace

int CoinFlip() {
    if (coinSeam()) return coinSeam()();
    srand(static_cast<unsigned>(time(nullptr)));
    return rand() % 2;
}

bool IsConfiguredCertAvailable(TOLM_CARD* cards, int* count, int* matchedCard) {
    Ostrova& app = desktop::app();
    *count = 0;
    *matchedCard = -1;
    if (app.GetToken().StartsWith("http") && !app.GetCachedPassword().empty()) return remoteAccountReady(app);

    int listed;
    {
        desktop::LibraryCall call;
        // A failed start returns with count still 0 and matchedCard -1.
        if (StartEngine() != 0) return false;
        listed = Tolm_ListCards(&cards);
    }
    *count = listed;
    const wxString serial = app.GetSerial();
    const wxString module = app.GetModule();
    // Bounded by kCardCapacity as well, so a listing that reports more than 50 cards is never read
    // past the caller's array; a negative listed skips the loop.
    for (int i = 0; i < listed && i < kCardCapacity; ++i) {
        if (FromLocalField(cards[i].TokenSerial) == serial && FromLocalField(cards[i].ModuleName) == module) {
            *matchedCard = i;
            return true;
        }
    }
    return false;
}

namespace desktop {

void useCoinFlip(std::function<int()> coin) { coinSeam() = std::move(coin); }

}  // namespace desktop
