/*
 * Builds the DER time-stamp query. newNonce supplies the random nonce, and buildTimeStampRequest
 * assembles a TS_REQ from owned temporaries that are freed on every return, so only the serialised
 * bytes leave.
 */
#include "timemark/ts_request.h"

#include <openssl/bn.h>
#include <openssl/rand.h>

namespace halvard::timemark {

Asn1IntegerPtr newNonce() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return nullptr;
    // The eight bytes are read as an unsigned big-endian number, so the nonce is never negative.
    BigNumPtr number(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return Asn1IntegerPtr(number ? BN_to_ASN1_INTEGER(number.get(), nullptr) : nullptr);
}

bool buildTimeStampRequest(const EVP_MD* digest, const unsigned char* hashed, size_t hashedLength,
                           const ASN1_OBJECT* policy, const ASN1_INTEGER* nonce, std::string* der) {
    TsReqPtr request(TS_REQ_new());
    TsMsgImprintPtr imprint(TS_MSG_IMPRINT_new());
    X509AlgorPtr algorithm(X509_ALGOR_new());
    if (!request || !imprint || !algorithm) return false;
    if (TS_REQ_set_version(request.get(), 1) != 1) return false;
    // The algorithm's OID comes from the digest's type, with an explicit NULL parameter.
    if (X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(EVP_MD_get_type(digest)), V_ASN1_NULL, nullptr) != 1) return false;
    // The setters copy what they are given.
    if (TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) != 1) return false;
    if (TS_MSG_IMPRINT_set_msg(imprint.get(), const_cast<unsigned char*>(hashed), static_cast<int>(hashedLength)) != 1)
        return false;
    if (TS_REQ_set_msg_imprint(request.get(), imprint.get()) != 1) return false;
    if (policy != nullptr && TS_REQ_set_policy_id(request.get(), policy) != 1) return false;
    if (nonce != nullptr && TS_REQ_set_nonce(request.get(), nonce) != 1) return false;
    if (TS_REQ_set_cert_req(request.get(), 1) != 1) return false;

    // Given a null pointer, i2d_TS_REQ allocates the buffer itself, so the bytes are copied into
    // der and the buffer is released with OPENSSL_free.
    unsigned char* bytes = nullptr;
    const int length = i2d_TS_REQ(request.get(), &bytes);
    if (length <= 0) return false;
    der->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    return true;
}

}  // namespace halvard::timemark
