/*
 * Builds and signs the signer infos of our envelopes. addSigner (inside an envelope) or
 * newSignerInfo (standing alone) makes a signer info with the shared set-up of setupSignerInfo.
 * signWithDigest or signWithDigestOf then adds signingTime and messageDigest and signs. These
 * attributes must come before the signature, which covers them. encodeSignerInfo gives the DER of
 * a finished signer info.
 */
#include "envelope/signer_info.h"

#include <algorithm>

#include "envelope/signed_attributes.h"

namespace halvard::envelope {
namespace {

// Content is digested in the blocks it is read in elsewhere.
constexpr size_t kDigestBlock = 4096;

bool digestOf(const EVP_MD* digest, const unsigned char* content, size_t length, std::string* value) {
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (context == nullptr || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) return false;
    // Updates in 4096-byte steps: length 10000 gives 4096, 4096 and 1808; length 0 gives no update
    // and the digest of empty input.
    for (size_t done = 0; done < length; done += kDigestBlock) {
        if (EVP_DigestUpdate(context.get(), content + done, std::min(kDigestBlock, length - done)) != 1) return false;
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), bytes, &size) != 1) return false;
    // size is the digest's length, e.g. 32 bytes for SHA-256.
    value->assign(reinterpret_cast<const char*>(bytes), size);
    return true;
}

}  // namespace

PKCS7_SIGNER_INFO* addSigner(PKCS7* envelope, const Signer& signer) {
    PKCS7_SIGNER_INFO* info = PKCS7_add_signature(envelope, signer.cert.get(), signer.key.get(), signer.digest);
    // Once added, the signer info belongs to the envelope, so nothing is freed here when the
    // set-up or the certificate step fails.
    if (info == nullptr || !setupSignerInfo(info, signer.cert.get(), signer.digest, false)) return nullptr;
    if (PKCS7_add_certificate(envelope, signer.cert.get()) != 1) return nullptr;
    return info;
}

SignerInfoPtr newSignerInfo(const Signer& signer, bool counterSignature) {
    SignerInfoPtr info(PKCS7_SIGNER_INFO_new());
    // On any failure the smart pointer frees the half-built info and an empty pointer is returned.
    if (info == nullptr || PKCS7_SIGNER_INFO_set(info.get(), signer.cert.get(), signer.key.get(), signer.digest) != 1 ||
        !setupSignerInfo(info.get(), signer.cert.get(), signer.digest, counterSignature))
        return {};
    return info;
}

bool signWithDigest(PKCS7_SIGNER_INFO* signerInfo, const std::string& digestValue) {
    // The && chain stops at the first failure. Signing comes last because it covers the DER of the
    // signed attributes, which must then hold signingTime and messageDigest.
    return addSigningTimeNow(signerInfo) && addMessageDigest(signerInfo, digestValue) &&
           PKCS7_SIGNER_INFO_sign(signerInfo) == 1;
}

bool signWithDigestOf(PKCS7_SIGNER_INFO* signerInfo, const EVP_MD* digest, const unsigned char* content,
                      size_t length) {
    std::string value;
    return digestOf(digest, content, length, &value) && signWithDigest(signerInfo, value);
}

std::string encodeSignerInfo(PKCS7_SIGNER_INFO* signerInfo) {
    unsigned char* der = nullptr;
    int length = i2d_PKCS7_SIGNER_INFO(signerInfo, &der);
    // An empty string means the encoding failed.
    if (length <= 0) return {};
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
    // Passing der as NULL makes i2d allocate the buffer; it is freed after the copy.
    OPENSSL_free(der);
    return bytes;
}

}  // namespace halvard::envelope
