// OCSP steps shared by both generations of the revocation check.
#include "verify/ocsp_core.h"

#include <openssl/err.h>

#include <ctime>

#include "net/current_time.h"

namespace halvard::verify {
namespace {

// The response signature verifies and its signer is the issuer or a
// responder the issuer certified for OCSP signing.
bool signedForIssuer(OCSP_BASICRESP* basic, X509* issuer) {
    // The issuer is the store's only anchor and the only extra candidate. With flags 0,
    // OCSP_basic_verify accepts the issuer itself as signer, or a responder certificate that
    // chains to it and is allowed to sign OCSP responses.
    X509StorePtr store(X509_STORE_new());
    BorrowedCertStackPtr candidates(sk_X509_new_null());
    if (!store || !candidates || X509_STORE_add_cert(store.get(), issuer) != 1 ||
        sk_X509_push(candidates.get(), issuer) <= 0)
        return false;
    const bool ok = OCSP_basic_verify(basic, candidates.get(), store.get(), 0) == 1;
    // Verification failures leave errors queued; these are dropped so later calls start clean.
    ERR_clear_error();
    return ok;
}

// The library's now: network time when a time server answers.
int64_t ocspNow() {
    // A value of 0 or less means no time server answered, so the local clock is used.
    const int64_t network = net::currentTime();
    return network > 0 ? network : static_cast<int64_t>(time(nullptr));
}

}  // namespace

bool ocspTimesFresh(const ASN1_GENERALIZEDTIME* thisUpdate, const ASN1_GENERALIZEDTIME* nextUpdate, int64_t now) {
    // The comparisons give -1, 0 or 1, and -2 for a time that does not read.
    const auto atLeast = [](const ASN1_GENERALIZEDTIME* t, int64_t instant) {
        return ASN1_TIME_cmp_time_t(t, static_cast<time_t>(instant)) >= 0;
    };
    // A missing or unreadable this-update is never fresh, and the -2 of an unreadable time cannot
    // slip through the comparisons below.
    if (thisUpdate == nullptr || ASN1_TIME_check(thisUpdate) != 1) return false;
    // Rejects only a this-update later than now plus the leeway. For example, with now 1000 a
    // this-update of 1301 is beyond 1300 and is rejected, while 1300 passes.
    if (ASN1_TIME_cmp_time_t(thisUpdate, static_cast<time_t>(now + kOcspLeewaySeconds)) == 1) return false;
    // Without a next-update the answer may be at most 604800 seconds old, so one issued 8 days ago
    // fails.
    if (nextUpdate == nullptr) return atLeast(thisUpdate, now - kOcspMaxAgeSeconds);
    // An unreadable next-update compares as -2 and fails both tests. An answer whose next-update
    // falls before its this-update is never fresh.
    return atLeast(nextUpdate, now - kOcspLeewaySeconds) && ASN1_TIME_compare(nextUpdate, thisUpdate) >= 0;
}

std::optional<OcspAddress> parseOcspAddress(const char* uri) {
    char* host = nullptr;
    char* port = nullptr;
    char* path = nullptr;
    int tls = 0;
    const bool ok = uri != nullptr && OCSP_parse_url(uri, &host, &port, &path, &tls) == 1;
    // Takes ownership whether or not parsing succeeded, so partial results are freed. OcspAddress
    // copies the texts before these owners release them.
    CryptoTextPtr ownedHost(host), ownedPort(port), ownedPath(path);
    ERR_clear_error();
    if (!ok) return std::nullopt;
    return OcspAddress{host, port, path, tls != 0};
}

bool buildOcspQuery(X509* cert, X509* issuer, OcspQuery* query) {
    if (cert == nullptr || issuer == nullptr) return false;
    // The SHA-1 identifier is built from the issuer's name and key and the certificate's serial
    // number.
    query->id.reset(OCSP_cert_to_id(EVP_sha1(), cert, issuer));
    query->request.reset(OCSP_REQUEST_new());
    // The request takes one copy, and query->id keeps the other for OCSP_resp_find on the reply.
    OcspCertIdPtr asked(query->id ? OCSP_CERTID_dup(query->id.get()) : nullptr);
    if (!query->id || !query->request || !asked || OCSP_request_add0_id(query->request.get(), asked.get()) == nullptr) {
        ERR_clear_error();
        return false;
    }
    asked.release();  // the request's now
    // A random nonce of the default length, which OCSP_check_nonce later requires the reply to
    // repeat.
    if (OCSP_request_add1_nonce(query->request.get(), nullptr, -1) != 1) {
        ERR_clear_error();
        return false;
    }
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_REQUEST(query->request.get(), &der);
    if (length <= 0) {
        ERR_clear_error();
        return false;
    }
    CryptoBytesPtr owned(der);
    // The bytes are copied into query->der, since owned frees the library's buffer at return.
    query->der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    return true;
}

OcspAnswer judgeOcspResponse(const OcspQuery& query, OCSP_RESPONSE* response, X509* issuer, log::Family family,
                             const char* label) {
    OcspAnswer answer;
    const int responseStatus = OCSP_response_status(response);
    log::debug(family, label, "OCSP_validitycheck():Ritornato Codice %d", responseStatus);
    // The answer's default verdict, notSuccessful, covers every early return before the nonce
    // check.
    if (responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL) return answer;

    OcspBasicPtr basic(OCSP_response_get1_basic(response));
    if (!basic) {
        ERR_clear_error();
        return answer;
    }
    // Both nonces present and equal: this answer was made for this request.
    if (OCSP_check_nonce(query.request.get(), basic.get()) != 1) {
        answer.verdict = OcspVerdict::nonceMismatch;
        return answer;
    }
    if (!signedForIssuer(basic.get(), issuer)) {
        answer.verdict = OcspVerdict::untrusted;
        return answer;
    }
    // Searches from the first single response for the identifier that was asked about.
    const int index = OCSP_resp_find(basic.get(), query.id.get(), -1);
    if (index < 0) {
        answer.verdict = OcspVerdict::notAnswered;
        return answer;
    }
    ASN1_GENERALIZEDTIME *revokedAt = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
    const int status = OCSP_single_get0_status(OCSP_resp_get0(basic.get(), index), &answer.reason, &revokedAt,
                                               &thisUpdate, &nextUpdate);
    // Freshness comes before the status, so a stale good answer and a stale revoked one both come
    // back as stale.
    if (!ocspTimesFresh(thisUpdate, nextUpdate, ocspNow())) {
        ERR_clear_error();
        log::debug(family, label, "OCSP_validitycheck():Risposta non aggiornata");
        answer.verdict = OcspVerdict::stale;
        return answer;
    }
    if (status == V_OCSP_CERTSTATUS_GOOD) {
        answer.verdict = OcspVerdict::good;
    } else if (status == V_OCSP_CERTSTATUS_REVOKED) {
        answer.verdict = OcspVerdict::revoked;
        // A copy, because revokedAt points into basic, which is freed when this returns.
        if (revokedAt != nullptr) answer.revokedAt.reset(ASN1_STRING_dup(revokedAt));
    } else {
        answer.verdict = OcspVerdict::unknown;
    }
    return answer;
}

}  // namespace halvard::verify
