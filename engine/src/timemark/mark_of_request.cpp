/*
 * Decides whether a time-stamp reply answers a given request by checking it in order. The reply
 * must be readable and granted with a token, and its imprint algorithm and bytes must match. The
 * nonce and policy are checked only when the request set them, and the token's signature comes
 * last. The first failing check returns its own text; NULL means the reply is accepted.
 */
#include "timemark/mark_of_request.h"

#include <openssl/objects.h>

#include <cstring>

#include "timemark/ts_verify.h"

namespace halvard::timemark {

const char* refusalOf(const TimeMark& mark, const MarkRequest& request) {
    if (!mark) return "La risposta TSA non e' leggibile";
    if (!mark.granted() || !mark.hasToken()) return "La TSA non ha concesso la marca";
    TS_MSG_IMPRINT* imprint = mark.imprint();
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    // The NID must match as well, so the same bytes under another algorithm are refused.
    if (algorithm == nullptr || message == nullptr || OBJ_obj2nid(algorithm->algorithm) != request.digestNid ||
        ASN1_STRING_length(message) != static_cast<int>(request.hashedLength) ||
        memcmp(ASN1_STRING_get0_data(message), request.hashed, request.hashedLength) != 0)
        return "La marca non riguarda il documento";
    if (request.nonce != nullptr) {
        const ASN1_INTEGER* nonce = TS_TST_INFO_get_nonce(mark.info.get());
        if (nonce == nullptr || ASN1_INTEGER_cmp(nonce, request.nonce) != 0)
            return "La marca non risponde a questa richiesta (nonce)";
    }
    if (request.policy != nullptr) {
        const ASN1_OBJECT* policy = TS_TST_INFO_get_policy_id(mark.info.get());
        if (policy == nullptr || OBJ_cmp(policy, request.policy) != 0) return "La marca ha un'altra policy";
    }
    // The certificate is the one the token itself names, so this shows the token was signed by it
    // and says nothing of that certificate's trust.
    if (tokenSignatureOk(mark, authorityCertificate(mark)) != 1) return "La firma della marca non e' valida";
    return nullptr;
}

}  // namespace halvard::timemark
