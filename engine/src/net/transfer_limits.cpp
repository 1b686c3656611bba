// The table of transfer limits in force. The shipped rows are constants; the
// only thing that changes them is the scale a test sets, so a test of a
// deadline waits seconds, not minutes.
#include "net/transfer_limits.h"

#include <atomic>

namespace halvard::net {
namespace {

std::atomic<long> gTransferTimeScale{1000};

long scaledTime(long value, long permille) { return value * permille / 1000; }

}  // namespace

TransferLimits transferLimits(TransferKind kind) {
    TransferLimits limits = shippedLimits(kind);
    const long permille = gTransferTimeScale.load();
    if (permille == 1000) return limits;
    limits.totalMs = scaledTime(limits.totalMs, permille);
    // libcurl counts the floor in whole seconds.
    limits.floorSeconds = scaledTime(limits.floorSeconds, permille);
    if (limits.floorSeconds < 1) limits.floorSeconds = 1;
    if (limits.totalMs < 0 || (limits.totalMs == 0 && shippedLimits(kind).totalMs != 0)) limits.totalMs = 1;
    return limits;
}

void setTransferTimeScale(long permille) { gTransferTimeScale.store(permille > 0 ? permille : 1000); }

long transferTimeScale() { return gTransferTimeScale.load(); }

}  // namespace halvard::net
