// OCSP status of a certificate: one unsigned request with a nonce to the
// responder the certificate names, posted through the transport gate, and a
// response that counts only when it is signed for the issuer root, echoes
// the nonce and answers for the very certificate asked about.
#include <openssl/err.h>
#include <openssl/ocsp.h>

#include <string>

#include "cert/cert_record.h"
#include "log/log.h"
#include "net/gate.h"
#include "verify/ocsp_core.h"
#include "verify/revocation.h"

namespace halvard::verify {
namespace {

constexpr const char* kLabel = "OCSP_validitycheck_v2";

int statusAt(const OcspAnswer& answer, int64_t date) {
    switch (answer.verdict) {
        case OcspVerdict::good:
            return TOLM_REV_GOOD;
        case OcspVerdict::untrusted:
            return TOLM_REV_ERROR;
        case OcspVerdict::revoked:
            break;
        default:
            return TOLM_OCSP_FAILED;
    }
    // Revoked only after the verification date: still good at that date.
    if (answer.revokedAt && ASN1_TIME_cmp_time_t(answer.revokedAt.get(), static_cast<time_t>(date)) == 1) {
        log::info(kLabel, "OCSP_validitycheck_v2():Valore ritorno con data specificata dall'utente %d", TOLM_REV_GOOD);
        return TOLM_REV_GOOD;
    }
    return answer.reason == OCSP_REVOKED_STATUS_CERTIFICATEHOLD ? TOLM_REV_SUSPENDED : TOLM_REV_REVOKED;
}

}  // namespace

int ocspStatus(X509* cert, X509* issuer, const net::Transport& transport, int64_t date) {
    MallocTextPtr uri(cert::x509OcspUri(cert));
    if (!uri) return TOLM_OCSP_NO_ADDRESS;
    log::info(kLabel, "OCSP_validitycheck():URL: %s", uri.get());
    if (!parseOcspAddress(uri.get())) return TOLM_OCSP_NO_ADDRESS;

    OcspQuery query;
    if (!buildOcspQuery(cert, issuer, &query)) return TOLM_OCSP_FAILED;

    net::FetchRequest post;
    post.url = uri.get();
    post.transport = transport;
    post.header = "Content-Type: application/ocsp-request";
    post.body = reinterpret_cast<const unsigned char*>(query.der.data());
    post.bodySize = query.der.size();
    post.tunnel = true;
    post.kind = net::TransferKind::ocsp;
    net::FetchBuffer reply;
    // An OCSP failure never asks to go offline; the transfer's own result
    // does not matter, only whether an answer came.
    net::gate(post, /*askOnFailure=*/false, &reply);
    if (reply.empty()) return TOLM_OCSP_FAILED;

    const unsigned char* p = reply.data();
    OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(reply.size())));
    if (!response) {
        ERR_clear_error();
        log::debug(kLabel, "OCSP_validitycheck():Impossibile eseguire la richiesta");
        return TOLM_OCSP_FAILED;
    }
    return statusAt(judgeOcspResponse(query, response.get(), issuer, log::Family::trace, kLabel), date);
}

}  // namespace halvard::verify
