// The signature check of a counter-signer. The crypto library's CMS
// verifier refuses every proper counter-signer (it requires a contentType
// attribute, which a countersignature must not carry), so the check is ours:
// the same steps, the same re-encoding of the signed attributes and the same
// rules for RSASSA-PSS parameters as that verifier.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "common/digest_table.h"
#include "common/ossl.h"
#include "verify/signer_checks.h"

namespace halvard::verify {
namespace {

using PssParamsPtr = Owned<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free>;
// A list of the signer's own attributes: freeing it frees only the list.
void freeBorrowedAttributes(STACK_OF(X509_ATTRIBUTE) * attributes) { sk_X509_ATTRIBUTE_free(attributes); }
using BorrowedAttributeStack = Owned<STACK_OF(X509_ATTRIBUTE), freeBorrowedAttributes>;

struct Scheme {
    bool pss = false;
    int saltLength = 0;
    const EVP_MD* maskDigest = nullptr;
};

const EVP_MD* digestOr(const X509_ALGOR* algorithm, const EVP_MD* absent) {
    return algorithm == nullptr ? absent : digestOfAlgorithm(algorithm->algorithm);
}

// The signature scheme of signatureAlgorithm for a signer whose digest
// algorithm is md; false for PSS parameters the crypto library's verifier
// refuses.
bool schemeOf(const X509_ALGOR* signatureAlgorithm, const EVP_MD* md, Scheme* scheme) {
    const ASN1_OBJECT* type = nullptr;
    X509_ALGOR_get0(&type, nullptr, nullptr, signatureAlgorithm);
    if (OBJ_obj2nid(type) != NID_rsassaPss) return true;
    if (signatureAlgorithm->parameter == nullptr || signatureAlgorithm->parameter->type != V_ASN1_SEQUENCE)
        return false;
    PssParamsPtr params(static_cast<RSA_PSS_PARAMS*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(RSA_PSS_PARAMS), signatureAlgorithm->parameter)));
    if (!params) return false;
    const EVP_MD* hash = digestOr(params->hashAlgorithm, EVP_sha1());
    if (hash == nullptr || EVP_MD_get_type(hash) != EVP_MD_get_type(md)) return false;
    // MGF1 over a digest of its own; SHA-1 for both when absent.
    scheme->maskDigest = EVP_sha1();
    if (params->maskGenAlgorithm != nullptr) {
        const ASN1_TYPE* mgfParameter = params->maskGenAlgorithm->parameter;
        if (OBJ_obj2nid(params->maskGenAlgorithm->algorithm) != NID_mgf1 || mgfParameter == nullptr ||
            mgfParameter->type != V_ASN1_SEQUENCE)
            return false;
        X509AlgorPtr maskHash(
            static_cast<X509_ALGOR*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(X509_ALGOR), mgfParameter)));
        if (!maskHash) return false;
        scheme->maskDigest = digestOfAlgorithm(maskHash->algorithm);
    }
    long salt = 20;
    if (params->saltLength != nullptr) salt = ASN1_INTEGER_get(params->saltLength);
    if (params->trailerField != nullptr && ASN1_INTEGER_get(params->trailerField) != 1) return false;
    if (scheme->maskDigest == nullptr || salt < 0 || salt > 0x7FFFFFFF) return false;
    scheme->pss = true;
    scheme->saltLength = static_cast<int>(salt);
    return true;
}

bool applyScheme(EVP_PKEY_CTX* context, const Scheme& scheme) {
    if (!scheme.pss) return true;
    return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(context, scheme.saltLength) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(context, scheme.maskDigest) > 0;
}

// The signed attributes as both of the crypto library's verifiers encode
// them for the check: in the order received, as a SET.
std::string signedAttributesDer(CMS_SignerInfo* signer) {
    BorrowedAttributeStack attributes(sk_X509_ATTRIBUTE_new_null());
    if (!attributes) return {};
    const int count = CMS_signed_get_attr_count(signer);
    for (int i = 0; i < count; ++i)
        if (sk_X509_ATTRIBUTE_push(attributes.get(), CMS_signed_get_attr(signer, i)) <= 0) return {};
    unsigned char* der = nullptr;
    const int length =
        ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(attributes.get()), &der, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    CryptoBytesPtr owned(der);
    if (length <= 0) return {};
    return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
}

}  // namespace

bool counterSignatureVerifies(envelope::SignerRef parent, CMS_SignerInfo* counter, X509* cert) {
    const ASN1_OCTET_STRING* signed_ = envelope::signatureValue(parent);
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (signed_ == nullptr || counter == nullptr || key == nullptr) return false;
    X509_ALGOR* digestAlgorithm = nullptr;
    X509_ALGOR* signatureAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(counter, nullptr, nullptr, &digestAlgorithm, &signatureAlgorithm);
    const EVP_MD* md = digestAlgorithm != nullptr ? digestOfAlgorithm(digestAlgorithm->algorithm) : nullptr;
    Scheme scheme;
    if (md == nullptr || signatureAlgorithm == nullptr || !schemeOf(signatureAlgorithm, md, &scheme)) return false;
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(counter);
    if (signature == nullptr) return false;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(ASN1_STRING_get0_data(signed_), static_cast<size_t>(ASN1_STRING_length(signed_)), digest,
                   &digestSize, md, nullptr) != 1)
        return false;

    if (CMS_signed_get_attr_count(counter) < 0) {
        // No signed attributes: the signature is over the digest itself.
        PKeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
        return context && EVP_PKEY_verify_init(context.get()) == 1 &&
               EVP_PKEY_CTX_set_signature_md(context.get(), md) > 0 && applyScheme(context.get(), scheme) &&
               EVP_PKEY_verify(context.get(), ASN1_STRING_get0_data(signature),
                               static_cast<size_t>(ASN1_STRING_length(signature)), digest, digestSize) == 1;
    }
    const auto* expected = static_cast<const ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(counter, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    if (expected == nullptr || static_cast<unsigned int>(ASN1_STRING_length(expected)) != digestSize ||
        memcmp(ASN1_STRING_get0_data(expected), digest, digestSize) != 0)
        return false;
    const std::string attributes = signedAttributesDer(counter);
    if (attributes.empty()) return false;
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;
    return context && EVP_DigestVerifyInit(context.get(), &keyContext, md, nullptr, key) == 1 &&
           applyScheme(keyContext, scheme) &&
           EVP_DigestVerify(context.get(), ASN1_STRING_get0_data(signature),
                            static_cast<size_t>(ASN1_STRING_length(signature)),
                            reinterpret_cast<const unsigned char*>(attributes.data()), attributes.size()) == 1;
}

}  // namespace halvard::verify
