// OCSP status of a certificate: one unsigned request with a nonce to the
// responder the certificate names, posted through the transport gate, and a
// response that counts only when it is signed for the issuer root, echoes
// the nonce and answers for the very certificate asked about.
#include <openssl/err.h>
#include <openssl/ocsp.h>

#include <cstdlib>
#include <string>

#include "cert/cert_record.h"
#include "log/log.h"
#include "net/gate.h"
#include "verify/revocation.h"

namespace halvard::verify {
namespace {

constexpr const char* kLabel = "OCSP_validitycheck_v2";

// The parser's verdict on the address (host, port, path, TLS flag).
bool parsableAddress(const char* uri) {
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    int tls = 0;
    const bool ok = OCSP_parse_url(uri, &host, &port, &path, &tls) == 1;
    CryptoTextPtr ownedHost(host), ownedPort(port), ownedPath(path);
    ERR_clear_error();
    return ok;
}

// The request's DER; empty when it cannot be built.
std::string requestDer(OCSP_REQUEST* request) {
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_REQUEST(request, &der);
    if (length <= 0) return std::string();
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// The response signature verifies and its signer is the issuer or a
// responder the issuer certified for OCSP signing.
bool signedForIssuer(OCSP_BASICRESP* basic, X509* issuer) {
    X509StorePtr store(X509_STORE_new());
    BorrowedCertStackPtr candidates(sk_X509_new_null());
    if (!store || !candidates || X509_STORE_add_cert(store.get(), issuer) != 1 ||
        sk_X509_push(candidates.get(), issuer) <= 0)
        return false;
    const bool ok = OCSP_basic_verify(basic, candidates.get(), store.get(), 0) == 1;
    ERR_clear_error();
    return ok;
}

int statusAt(OCSP_SINGLERESP* single, int64_t date) {
    int reason = OCSP_REVOKED_STATUS_NOSTATUS;
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    // This-update and next-update are not looked at.
    const int status = OCSP_single_get0_status(single, &reason, &revokedAt, nullptr, nullptr);
    if (status == V_OCSP_CERTSTATUS_GOOD) return TOLM_REV_GOOD;
    if (status != V_OCSP_CERTSTATUS_REVOKED) return TOLM_OCSP_FAILED;
    // Revoked only after the verification date: still good at that date.
    if (revokedAt != nullptr && ASN1_TIME_cmp_time_t(revokedAt, static_cast<time_t>(date)) == 1) {
        log::info(kLabel, "OCSP_validitycheck_v2():Valore ritorno con data specificata dall'utente %d",
                   TOLM_REV_GOOD);
        return TOLM_REV_GOOD;
    }
    return reason == OCSP_REVOKED_STATUS_CERTIFICATEHOLD ? TOLM_REV_SUSPENDED : TOLM_REV_REVOKED;
}

}  // namespace

int ocspStatus(X509* cert, X509* issuer, const net::Transport& transport, int64_t date) {
    MallocTextPtr uri(cert::x509OcspUri(cert));
    if (!uri) return TOLM_OCSP_NO_ADDRESS;
    log::info(kLabel, "OCSP_validitycheck():URL: %s", uri.get());
    if (!parsableAddress(uri.get())) return TOLM_OCSP_NO_ADDRESS;
    if (issuer == nullptr) return TOLM_OCSP_FAILED;

    OcspCertIdPtr id(OCSP_cert_to_id(EVP_sha1(), cert, issuer));
    OcspRequestPtr request(OCSP_REQUEST_new());
    OcspCertIdPtr asked(id ? OCSP_CERTID_dup(id.get()) : nullptr);
    if (!id || !request || !asked || OCSP_request_add0_id(request.get(), asked.get()) == nullptr) {
        ERR_clear_error();
        return TOLM_OCSP_FAILED;
    }
    asked.release();  // the request's now
    if (OCSP_request_add1_nonce(request.get(), nullptr, -1) != 1) {
        ERR_clear_error();
        return TOLM_OCSP_FAILED;
    }
    const std::string der = requestDer(request.get());
    if (der.empty()) return TOLM_OCSP_FAILED;

    net::FetchRequest post;
    post.url = uri.get();
    post.transport = transport;
    post.header = "Content-Type: application/ocsp-request";
    post.body = reinterpret_cast<const unsigned char*>(der.data());
    post.bodySize = der.size();
    post.tunnel = true;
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
    const int responseStatus = OCSP_response_status(response.get());
    log::debug(kLabel, "OCSP_validitycheck():Ritornato Codice %d", responseStatus);
    if (responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL) return TOLM_OCSP_FAILED;

    OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
    if (!basic) {
        ERR_clear_error();
        return TOLM_OCSP_FAILED;
    }
    // Both nonces present and equal: this answer was made for this request.
    if (OCSP_check_nonce(request.get(), basic.get()) != 1) return TOLM_OCSP_FAILED;
    if (!signedForIssuer(basic.get(), issuer)) return TOLM_REV_ERROR;

    const int index = OCSP_resp_find(basic.get(), id.get(), -1);
    if (index < 0) return TOLM_OCSP_FAILED;
    return statusAt(OCSP_resp_get0(basic.get(), index), date);
}

}  // namespace halvard::verify
