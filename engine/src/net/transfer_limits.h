// The limits of every transfer, one row for each kind of request: how long
// it may take in all, the least it must move, and the most it may bring.
// A peer outside the system decides how fast and how much it sends, so every
// transfer ends by one of these however the peer behaves; docs/limits.md
// gives the same table for readers.
#pragma once

#include <cstddef>

namespace halvard::net {

// A reply may not grow past its row's cap; the cap is counted as bytes
// arrive, since a declared length proves nothing. The library's widest, that
// of a CRL, stays below the first; the exported gate, which also carries the
// update downloads, below the second. Both below 4 GiB, as the exported size
// is an unsigned int.
inline constexpr size_t kLibraryFetchCap = size_t{256} << 20;
inline constexpr size_t kExportedGateCap = size_t{1} << 30;
// The stall rule: a transfer that moves less than one byte a second for this
// long fails.
inline constexpr long kStallSeconds = 60;
inline constexpr long kConnectTimeoutSeconds = 3;
// LDAP (CRL distribution points): the connection, and the search, which is
// both the server's time limit and the client's wait for the whole result.
inline constexpr int kLdapNetworkSeconds = 3;
inline constexpr int kLdapSearchSeconds = 2;

enum class TransferKind {
    crl,          // a CRL over HTTP or LDAP, also the older URL_download
    ocsp,         // an OCSP request
    timeStamp,    // an RFC 3161 request, also the older GET of a mark
    soap,         // a remote-signing request or the service test
    gateQuery,    // the exported gate asked to report failures: the update check
    gateDownload  // the exported gate otherwise: update downloads of any size
};

struct TransferLimits {
    long totalMs;           // the whole transfer, connection included; 0: none
    long floorBytesPerSec;  // less than this ...
    long floorSeconds;      // ... for this long fails
    size_t maxBytes;        // the reply's cap
};

inline constexpr size_t kOneMiB = size_t{1} << 20;

// A time-stamp reply is a token of a few kilobytes (one signer, its
// certificates); an OCSP reply one signed answer and its signer's chain.
// The largest remote-signing reply is the certificate list: the callers take
// 50 entries, each a base64 certificate of at most about 22 KiB, so 2 MiB
// holds it with its envelope. A download announces no size, so it gets a
// floor instead of a total.
constexpr TransferLimits shippedLimits(TransferKind kind) {
    switch (kind) {
        case TransferKind::ocsp:
            return {30000, 1, kStallSeconds, kOneMiB};
        case TransferKind::timeStamp:
            return {30000, 1, kStallSeconds, kOneMiB};
        case TransferKind::soap:
            return {30000, 1, kStallSeconds, 2 * kOneMiB};
        case TransferKind::gateQuery:
            return {30000, 1, kStallSeconds, kExportedGateCap};
        case TransferKind::gateDownload:
            return {0, 1024, 30, kExportedGateCap};
        case TransferKind::crl:
        default:
            return {120000, 1, kStallSeconds, kLibraryFetchCap};
    }
}

// The row in force: the shipped one, its times multiplied by the test scale.
TransferLimits transferLimits(TransferKind kind);

// Tests only: every total and floor window of the table is multiplied by
// permille / 1000 (1000, the shipped times, when the process starts). The
// connection time-out and the LDAP times stay as they are.
void setTransferTimeScale(long permille);
long transferTimeScale();

}  // namespace halvard::net
