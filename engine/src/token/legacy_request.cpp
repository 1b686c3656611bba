// The older token layer's public key export and certificate request. The
// RSA_METHOD interface is deprecated in OpenSSL 3.0 but is the one that lets
// a key live outside the process here.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "token/legacy_request.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>

#include "core/guarded.h"
#include "token/card_key.h"
#include "token/card_key_ref.h"
#include "token/legacy_keys.h"
#include "token/legacy_token.h"

namespace halvard::token::legacy {
namespace {

// The request's key never decrypts.
int refuseDecryption(int, const unsigned char*, unsigned char*, RSA*, int) { return -1; }

// Nothing is read from the token unless the layer holds its session and an identifier is given;
// either missing gives none.
std::optional<RsaPublicHalf> publicHalfOf(const char* id) {
    const std::optional<SessionRef> session = heldSession();
    if (!session || id == nullptr) return std::nullopt;
    return readPublicHalf(*session, id);
}

// The reference a card-backed key carries, but only when it holds the legacy variant; a key with
// no reference or another variant gives null.
const LegacyKeyReference* legacyReferenceOf(const RSA* rsa) {
    const KeyReference* reference = keyReferenceOf(rsa);
    return reference != nullptr ? std::get_if<LegacyKeyReference>(&reference->key) : nullptr;
}

// An empty memory BIO gives none rather than an empty string, so callers see a failed write and an
// empty text alike.
std::optional<std::string> textOf(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    if (length <= 0 || data == nullptr) return std::nullopt;
    return std::string(data, static_cast<size_t>(length));
}

struct NameEntry {
    const char* field;
    int input;  // MBSTRING_ASC or MBSTRING_UTF8
    const char* value;
};

// Each entry as given; one that is NULL or that OpenSSL refuses is left out.
void addSubject(X509_NAME* name, const RequestSubject& subject) {
    // The entries go into the name in this order; the fixed ones (country, common name, qualifier)
    // are always attempted, the caller's are skipped when NULL.
    const NameEntry entries[] = {
        {"C", MBSTRING_ASC, "IT"},
        {"O", MBSTRING_ASC, subject.organisation},
        {"OU", MBSTRING_ASC, subject.unit},
        {"CN", MBSTRING_UTF8, "Richiesta Generata Da WQ"},
        {"serialNumber", MBSTRING_ASC, subject.serialNumber},
        {"GN", MBSTRING_UTF8, subject.givenName},
        {"SN", MBSTRING_UTF8, subject.surname},
        {"dnQualifier", MBSTRING_ASC, "XXXXXX"},
        {"title", MBSTRING_ASC, subject.title},
    };
    for (const NameEntry& entry : entries) {
        if (entry.value == nullptr) continue;
        X509_NAME_add_entry_by_txt(name, entry.field, entry.input, reinterpret_cast<const unsigned char*>(entry.value),
                                   -1, -1, 0);
    }
}

// The identifier decides the usage: "DS0" starts with 'D' and gets nonRepudiation only, while
// "AUTH1" gets digitalSignature and keyEncipherment. id is not NULL here, since p11LoadPublicKey
// already required it.
bool addKeyUsage(X509_REQ* request, const char* id) {
    ExtensionStackPtr extensions(sk_X509_EXTENSION_new_null());
    if (extensions == nullptr) return false;
    const char* usage = id[0] == 'D' ? "critical,nonRepudiation" : "critical,digitalSignature,keyEncipherment";
    X509ExtensionPtr keyUsage(X509V3_EXT_nconf_nid(nullptr, nullptr, NID_key_usage, usage));
    // The stack owns the extension only after a successful push, which returns the new count;
    // otherwise keyUsage still frees it and the request gets the list without it.
    if (keyUsage != nullptr && sk_X509_EXTENSION_push(extensions.get(), keyUsage.get()) > 0) keyUsage.release();
    return X509_REQ_add_extensions(request, extensions.get()) == 1;
}

}  // namespace

// The method sends private encryption to p11RsaPrivEnc and refuses decryption; the key carries the
// card's modulus and exponent plus a reference to id, which p11RsaPrivEnc reads back to know which
// token key signs. Method and key are returned together.
std::optional<CardBackedKey> p11LoadPublicKey(const char* id) {
    const std::optional<RsaPublicHalf> half = publicHalfOf(id);
    if (!half) return std::nullopt;
    CardBackedKey backed;
    backed.method.reset(newDelegatingMethod(id, p11RsaPrivEnc, refuseDecryption));
    if (backed.method == nullptr) return std::nullopt;
    backed.key = newDelegatedKey(half->modulus, half->exponent, backed.method.get(),
                                 std::make_unique<KeyReference>(LegacyKeyReference{id}));
    if (backed.key == nullptr) return std::nullopt;
    return backed;
}

int p11RsaPrivEnc(int inputLength, const unsigned char* input, unsigned char* output, RSA* rsa, int padding) {
    // Called from inside OpenSSL: nothing may be thrown through it.
    return guarded(-1, [&] {
        // The token's CKM_RSA_PKCS adds PKCS#1 padding itself, so modes that hand over an unpadded
        // or differently padded block cannot be served.
        if (padding == RSA_NO_PADDING || padding == RSA_X931_PADDING) {
            ERR_raise(ERR_LIB_RSA, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
            return -1;
        }
        if (!checkPrivateEncryptPadding(inputLength, input, rsa, padding)) return -1;
        const LegacyKeyReference* reference = legacyReferenceOf(rsa);
        if (reference == nullptr || output == nullptr) return -1;
        // Room for the modulus, the signature's length: a length query would
        // spend the login of a key that wants the PIN at every use.
        CK_ULONG length = static_cast<CK_ULONG>(RSA_size(rsa));
        // signDataWithKey also makes this key the layer's currentKey; a zero length is refused so
        // OpenSSL never receives an empty signature as success.
        if (signDataWithKey(input, static_cast<CK_ULONG>(inputLength), output, &length, reference->keyId.c_str()) !=
                kOk ||
            length == 0)
            return -1;
        return static_cast<int>(length);
    });
}

// Rebuilds an ordinary in-process RSA key from the token's big-endian modulus and exponent and
// writes it as a PEM "PUBLIC KEY" block.
std::optional<std::string> publicKeyPem(const char* id) {
    const std::optional<RsaPublicHalf> half = publicHalfOf(id);
    if (!half) return std::nullopt;
    RsaPtr rsa(RSA_new());
    BigNumPtr n(BN_bin2bn(reinterpret_cast<const unsigned char*>(half->modulus.data()),
                          static_cast<int>(half->modulus.size()), nullptr));
    BigNumPtr e(BN_bin2bn(reinterpret_cast<const unsigned char*>(half->exponent.data()),
                          static_cast<int>(half->exponent.size()), nullptr));
    if (rsa == nullptr || n == nullptr || e == nullptr || RSA_set0_key(rsa.get(), n.get(), e.get(), nullptr) != 1)
        return std::nullopt;
    // RSA_set0_key takes n and e only when it succeeds, so they are released only after the check;
    // on failure the smart pointers free them.
    n.release();
    e.release();
    PKeyPtr key(EVP_PKEY_new());
    if (key == nullptr || EVP_PKEY_assign_RSA(key.get(), rsa.get()) != 1) return std::nullopt;
    // Likewise EVP_PKEY_assign_RSA owns rsa only after returning 1.
    rsa.release();
    BioPtr out(BIO_new(BIO_s_mem()));
    if (out == nullptr || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) return std::nullopt;
    return textOf(out.get());
}

// Both the request's public key and its signature come from the card-backed key, so X509_REQ_sign
// reaches p11RsaPrivEnc and the token makes the signature. Version 0 marks a version 1 request.
std::optional<std::string> certificateRequest(const char* id, int digestChoice, const RequestSubject& subject) {
    const std::optional<CardBackedKey> backed = p11LoadPublicKey(id);
    if (!backed) return std::nullopt;
    X509ReqPtr request(X509_REQ_new());
    if (request == nullptr || X509_REQ_set_version(request.get(), 0) != 1 ||
        X509_REQ_set_pubkey(request.get(), backed->key.get()) != 1)
        return std::nullopt;
    addSubject(X509_REQ_get_subject_name(request.get()), subject);
    if (!addKeyUsage(request.get(), id)) return std::nullopt;
    // digestChoice 2 selects SHA-256; every other value, 0 or 1 included, selects SHA-1.
    const EVP_MD* digest = digestChoice == 2 ? EVP_sha256() : EVP_sha1();
    if (X509_REQ_sign(request.get(), backed->key.get(), digest) <= 0) return std::nullopt;
    BioPtr out(BIO_new(BIO_s_mem()));
    if (out == nullptr || PEM_write_bio_X509_REQ(out.get(), request.get()) != 1) return std::nullopt;
    return textOf(out.get());
}

}  // namespace halvard::token::legacy
