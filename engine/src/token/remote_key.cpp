// The remote key. The service's answer comes from the network: it is checked
// the way a verifier would check it before OpenSSL puts it into an envelope,
// so a wrong or cut answer is a failed signature, never a bad envelope that
// reports success. The RSA_METHOD interface is deprecated in OpenSSL 3.0 but
// is the one that lets a key live outside the process here.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "token/remote_key.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "common/digest_table.h"
#include "core/guarded.h"
#include "halvard.h"
#include "log/log.h"
#include "remote/remote_client.h"
#include "token/card_key.h"

namespace halvard::token {
namespace {

constexpr const char* kRemoteKeyLabel = "remoteRsaPrivEnc";

// One method for every remote key.
const RSA_METHOD* remoteMethod() {
    static const RsaMethodPtr method(newDelegatingMethod("Halvard remote key", remoteRsaPrivEnc, remoteRsaPrivDec));
    return method.get();
}

std::string bytesOf(const BIGNUM* number) {
    std::string bytes(static_cast<size_t>(BN_num_bytes(number)), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

// The signature verifies under the key's public half and recovers exactly
// the DigestInfo that was to be signed.
bool signatureRecovers(RSA* rsa, const unsigned char* signature, const unsigned char* input, int inputLength) {
    const int size = RSA_size(rsa);
    std::vector<unsigned char> recovered(static_cast<size_t>(size));
    const int length = RSA_public_decrypt(size, signature, recovered.data(), rsa, RSA_PKCS1_PADDING);
    return length == inputLength && CRYPTO_memcmp(recovered.data(), input, static_cast<size_t>(length)) == 0;
}

int signRemotely(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding) {
    if (!checkPrivateEncryptPadding(inputLength, input, rsa, padding)) return -1;
    const KeyReference* attached = keyReferenceOf(rsa);
    const RemoteKeyReference* reference =
        attached != nullptr ? std::get_if<RemoteKeyReference>(&attached->key) : nullptr;
    if (reference == nullptr) return -1;
    const unsigned char* digest = nullptr;
    size_t digestLength = 0;
    if (!digestOfDigestInfo(input, inputLength, reference->digestSelector, &digest, &digestLength)) {
        log::debug(kRemoteKeyLabel, "Not a DigestInfo of the selected digest (%d bytes)", inputLength);
        return -1;
    }

    remote::SignRequest request;
    request.url = reference->url.c_str();
    request.account.user = reference->user.c_str();
    request.account.password = reference->password.c_str();
    request.account.otp = reference->otpPassword.c_str();
    request.account.otpType = reference->otpType.c_str();
    request.certId = reference->certificateId.c_str();
    request.session = reference->session ? reference->session->c_str() : nullptr;

    const size_t size = static_cast<size_t>(RSA_size(rsa));
    std::vector<unsigned char> signature(size);
    size_t length = size;
    if (remote::wsSignop(digest, digestLength, request, signature.data(), &length) != TOLM_OK || length == 0) return -1;
    // A signature is an integer below the modulus: a service may drop its
    // leading zero bytes, and they come back here.
    memset(output, 0, size - length);
    memcpy(output + (size - length), signature.data(), length);
    if (!signatureRecovers(rsa, output, input, inputLength)) {
        log::error(kRemoteKeyLabel, "%s", "The service's signature does not verify with the certificate's key");
        OPENSSL_cleanse(output, size);
        return -1;
    }
    return static_cast<int>(size);
}

}  // namespace

bool digestOfDigestInfo(const unsigned char* input, int length, int digestSelector, const unsigned char** digest,
                        size_t* digestLength) {
    const EVP_MD* md = digestOfSelector(digestSelector);
    const DigestEntry* entry = digestEntryOf(md);
    if (entry == nullptr) return false;
    const unsigned char* prefix = entry->digestInfoPrefix;
    const size_t prefixLength = entry->digestInfoPrefixLength;
    const size_t hashLength = static_cast<size_t>(EVP_MD_get_size(md));
    if (input == nullptr || length < 0 || static_cast<size_t>(length) != prefixLength + hashLength ||
        memcmp(input, prefix, prefixLength) != 0)
        return false;
    *digest = input + prefixLength;
    *digestLength = hashLength;
    return true;
}

PKeyPtr buildRemoteKey(std::unique_ptr<KeyReference> reference, X509* cert) {
    if (reference == nullptr || !std::holds_alternative<RemoteKeyReference>(reference->key) || cert == nullptr)
        return {};
    const EVP_PKEY* publicKey = X509_get0_pubkey(cert);
    const RSA* rsa = publicKey != nullptr ? EVP_PKEY_get0_RSA(publicKey) : nullptr;
    if (rsa == nullptr) return {};
    return newDelegatedKey(bytesOf(RSA_get0_n(rsa)), bytesOf(RSA_get0_e(rsa)), remoteMethod(), std::move(reference));
}

int remoteRsaPrivEnc(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding) {
    // Called from inside OpenSSL: nothing may be thrown through it.
    return guarded(-1, [&] { return signRemotely(inputLength, input, output, rsa, padding); });
}

int remoteRsaPrivDec(int, const unsigned char*, unsigned char*, RSA*, int) { return -1; }

}  // namespace halvard::token
