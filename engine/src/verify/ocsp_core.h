// The OCSP steps both generations of the revocation check share: the
// responder's address, the request (SHA-1 certificate identifier and a
// nonce, unsigned) and the checks of a response. They log to the caller's
// family and return facts; each generation maps them to its own codes and
// sends the request its own way.
#pragma once

#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/ossl.h"
#include "log/log.h"

namespace halvard::verify {

// An address as the crypto library's OCSP URL parser reads it.
struct OcspAddress {
    std::string host;
    std::string port;
    std::string path;
    bool tls = false;
};

// None when the parser rejects the address.
std::optional<OcspAddress> parseOcspAddress(const char* uri);

// One request about one certificate.
struct OcspQuery {
    OcspCertIdPtr id;  // the identifier asked about
    OcspRequestPtr request;
    std::string der;
};

// False when the request cannot be built.
bool buildOcspQuery(X509* cert, X509* issuer, OcspQuery* query);

enum class OcspVerdict {
    good,
    revoked,
    unknown,
    notSuccessful,  // a response status other than successful, or no basic response
    nonceMismatch,  // the reply's nonce missing or not the request's
    untrusted,      // signature, or signer not the issuer nor certified by it for OCSP
    notAnswered,    // no single response for the identifier asked about
    stale,          // this-update or next-update outside the freshness window
};

struct OcspAnswer {
    OcspVerdict verdict = OcspVerdict::notSuccessful;
    int reason = OCSP_REVOKED_STATUS_NOSTATUS;  // revoked: the reason, or none
    Asn1GeneralizedTimePtr revokedAt;           // revoked: when, if given
};

// How far a responder's clock may be ahead of ours or an answer may have
// passed its next update, and the age beyond which an answer that names
// no next update is too old: a replayed answer must not vouch for a
// certificate revoked since.
inline constexpr int64_t kOcspLeewaySeconds = 5 * 60;
inline constexpr int64_t kOcspMaxAgeSeconds = 7 * 24 * 3600;

// OCSP_check_validity's rule at now: this-update no later than now plus the
// leeway; next-update, when given, no earlier than now less the leeway nor
// than this-update; without one, this-update within the maximum age. An
// unreadable time is never fresh.
bool ocspTimesFresh(const ASN1_GENERALIZEDTIME* thisUpdate, const ASN1_GENERALIZEDTIME* nextUpdate, int64_t now);

// The checks of a parsed response, with the log text of its status. Only
// the single response for the request's own identifier counts, and only
// while it is fresh at the library's now (network time, else the local
// clock), whatever the verification date.
OcspAnswer judgeOcspResponse(const OcspQuery& query, OCSP_RESPONSE* response, X509* issuer, log::Family family,
                             const char* label);

}  // namespace halvard::verify
