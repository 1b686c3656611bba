// Key pair generation and import of the older token layer. An import checks
// both texts, the pair and every component's width before it creates
// anything: the module sees only a complete template.
#include "token/legacy_key_pairs.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include "common/ossl.h"
#include "token/attribute_template.h"
#include "token/legacy_keys.h"
#include "token/legacy_token.h"

namespace halvard::token::legacy {
namespace {

// The size used by generateKeyPair and generateExternalCaPair; generateSizedKeyPair takes the
// caller's bits instead.
constexpr CK_ULONG kDefaultModulusBits = 1024;
// The CKA_PUBLIC_EXPONENT given to every generated public key.
const std::string kPublicExponent("\x01\x00\x01", 3);

// encipher true grants the key both signing and enciphering uses. generateSizedKeyPair sets it to
// kind != 0, so a kind-0 pair only signs and verifies.
struct Usage {
    bool encipher = true;  // encrypt and wrap, decrypt and unwrap
};

// C_GenerateKeyPair is looked up by name. If it is absent, the result is
// CKR_FUNCTION_NOT_SUPPORTED without calling the module. Both keys get the same CKA_ID, which the
// certificate and data loads later match.
CK_RV generatePair(const SessionRef& session, const KeyNames& names, CK_ULONG bits, Usage usage) {
    auto generate = session.calls().byName<CK_C_GenerateKeyPair>("C_GenerateKeyPair");
    if (generate == nullptr) return CKR_FUNCTION_NOT_SUPPORTED;
    AttributeTemplate publicKey;
    publicKey.addUlong(CKA_CLASS, CKO_PUBLIC_KEY)
        .addBytes(CKA_ID, names.identifier)
        .addBytes(CKA_LABEL, names.publicLabel)
        .addBool(CKA_TOKEN, true)
        .addBool(CKA_ENCRYPT, usage.encipher)
        .addBool(CKA_VERIFY, true)
        .addBool(CKA_WRAP, usage.encipher)
        .addUlong(CKA_MODULUS_BITS, bits)
        .addBytes(CKA_PUBLIC_EXPONENT, kPublicExponent);
    AttributeTemplate privateKey;
    privateKey.addUlong(CKA_CLASS, CKO_PRIVATE_KEY)
        .addBytes(CKA_ID, names.identifier)
        .addBytes(CKA_LABEL, names.privateLabel)
        .addBool(CKA_TOKEN, true)
        .addBool(CKA_PRIVATE, true)
        .addBool(CKA_SENSITIVE, true)
        .addBool(CKA_DECRYPT, usage.encipher)
        .addBool(CKA_SIGN, true)
        .addBool(CKA_UNWRAP, usage.encipher);
    // The mechanism takes no parameters; the modulus size and exponent come from the public
    // template.
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicHandle = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateHandle = CK_INVALID_HANDLE;
    // The new object handles are not used after the call; only the return value matters.
    return generate(session.handle(), &mechanism, publicKey.data(), publicKey.count(), privateKey.data(),
                    privateKey.count(), &publicHandle, &privateHandle);
}

// The names of the kind's first free index; none for an unknown kind or
// when all ten are taken.
std::optional<KeyNames> freeNames(int kind) {
    // Index 0 is probed first, so an unknown kind is rejected before freeKeyIndex is asked.
    if (!keyNamesOf(kind, 0)) return std::nullopt;
    const std::optional<int> index = freeKeyIndex(kind);
    return index ? keyNamesOf(kind, *index) : std::nullopt;
}

// Anything other than a plain RSA key (by base id) is rejected, as is text that does not parse.
PKeyPtr readRsaKey(const char* pem, bool privateKey) {
    BioPtr bio(BIO_new_mem_buf(pem, -1));
    if (bio == nullptr) return {};
    PKeyPtr key(privateKey ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassPhrase, nullptr)
                           : PEM_read_bio_PUBKEY(bio.get(), nullptr, refusePassPhrase, nullptr));
    if (key == nullptr || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return {};
    return key;
}

// EVP_PKEY_get_bn_param allocates a new BIGNUM, which SecretBigNumPtr then owns. A missing
// parameter gives null.
SecretBigNumPtr numberOf(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
    return SecretBigNumPtr(number);
}

// value as exactly width big-endian bytes (leading zeros added); false when
// it is missing or wider.
bool addComponent(AttributeTemplate& pattern, CK_ATTRIBUTE_TYPE type, const BIGNUM* value, size_t width) {
    if (value == nullptr) return false;
    std::string bytes(width, '\0');
    const bool fits = BN_bn2binpad(value, reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(width)) ==
                      static_cast<int>(width);
    if (fits) pattern.addBytes(type, bytes);
    // The local buffer may hold a private exponent or a prime, so it is wiped whether or not the
    // value fit.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return fits;
}

// The fields of a 1024-bit key with an exponent of up to three bytes.
constexpr size_t kModulusWidth = 128;
// Three bytes hold any exponent below 2^24; a wider one fails the import.
constexpr size_t kExponentWidth = 3;
// Each prime and CRT value of a 1024-bit key fits in half the modulus width: 1024 / 16 = 64 bytes.
constexpr size_t kPrimeWidth = 64;

struct ImportTemplates {
    AttributeTemplate privateKey;
    AttributeTemplate publicKey;
};

// Both templates, or false when the texts are not one readable RSA pair or
// a component does not fit its field.
bool buildImport(const std::string& identifier, const char* privatePem, const char* publicPem,
                 ImportTemplates* templates) {
    // The callers have already ruled out null texts.
    const PKeyPtr privateKey = readRsaKey(privatePem, true);
    const PKeyPtr publicKey = readRsaKey(publicPem, false);
    if (privateKey == nullptr || publicKey == nullptr) return false;
    // The token takes n and e from the public text: a private key of
    // another pair would be stored as one that signs wrongly.
    const SecretBigNumPtr n = numberOf(publicKey.get(), OSSL_PKEY_PARAM_RSA_N);
    const SecretBigNumPtr e = numberOf(publicKey.get(), OSSL_PKEY_PARAM_RSA_E);
    const SecretBigNumPtr privateN = numberOf(privateKey.get(), OSSL_PKEY_PARAM_RSA_N);
    const SecretBigNumPtr privateE = numberOf(privateKey.get(), OSSL_PKEY_PARAM_RSA_E);
    // Both n and e must agree between the two texts, or nothing is built.
    if (n == nullptr || e == nullptr || privateN == nullptr || privateE == nullptr ||
        BN_cmp(n.get(), privateN.get()) != 0 || BN_cmp(e.get(), privateE.get()) != 0)
        return false;

    // Unlike generatePair, this template sets no label and no usage flags on the private key.
    AttributeTemplate& secret = templates->privateKey;
    secret.addUlong(CKA_CLASS, CKO_PRIVATE_KEY)
        .addUlong(CKA_KEY_TYPE, CKK_RSA)
        .addBytes(CKA_ID, identifier)
        .addBool(CKA_TOKEN, true)
        .addBool(CKA_PRIVATE, true)
        .addBool(CKA_SENSITIVE, true);
    struct Component {
        CK_ATTRIBUTE_TYPE type;
        const char* name;  // nullptr: n or e of the public text
        size_t width;
    };
    // Entries with a null name take n or e from the public text, already known to match the
    // private one.
    const Component components[] = {
        {CKA_MODULUS, nullptr, kModulusWidth},
        {CKA_PUBLIC_EXPONENT, nullptr, kExponentWidth},
        {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D, kModulusWidth},
        {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1, kPrimeWidth},
        {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2, kPrimeWidth},
        {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1, kPrimeWidth},
        {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2, kPrimeWidth},
        {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, kPrimeWidth},
    };
    for (const Component& component : components) {
        // own keeps the private component's BIGNUM alive until addComponent has copied it.
        const SecretBigNumPtr own = component.name != nullptr ? numberOf(privateKey.get(), component.name) : nullptr;
        const BIGNUM* value = component.name != nullptr ? own.get() : component.type == CKA_MODULUS ? n.get() : e.get();
        // One component that is missing or too wide abandons the whole import, before any object
        // is created.
        if (!addComponent(secret, component.type, value, component.width)) return false;
    }

    AttributeTemplate& open = templates->publicKey;
    open.addUlong(CKA_CLASS, CKO_PUBLIC_KEY)
        .addUlong(CKA_KEY_TYPE, CKK_RSA)
        .addBytes(CKA_ID, identifier)
        .addBool(CKA_TOKEN, true)
        .addBool(CKA_ENCRYPT, true)
        .addBool(CKA_VERIFY, true)
        .addBool(CKA_WRAP, true);
    // The public key gets the same exponent and modulus widths as the private template.
    return addComponent(open, CKA_PUBLIC_EXPONENT, e.get(), kExponentWidth) &&
           addComponent(open, CKA_MODULUS, n.get(), kModulusWidth);
}

}  // namespace

// A 1024-bit pair with every usage, under the kind's first free identifier.
int generateKeyPair(int kind) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    const std::optional<KeyNames> names = freeNames(kind);
    if (!names) return kKeyPairFailed;
    return generatePair(*session, *names, kDefaultModulusBits, Usage{}) == CKR_OK ? kOk : kKeyPairFailed;
}

// Returns the identifier the pair was created under. Bits below 1 are refused here; any other size
// is left to the module.
std::optional<std::string> generateSizedKeyPair(int kind, int bits) {
    const std::optional<SessionRef> session = heldSession();
    if (!session || bits < 1) return std::nullopt;
    const std::optional<KeyNames> names = freeNames(kind);
    if (!names) return std::nullopt;
    if (generatePair(*session, *names, static_cast<CK_ULONG>(bits), Usage{kind != 0}) != CKR_OK) return std::nullopt;
    return names->identifier;
}

// Always uses the external CA identifier and labels, without searching for a free index.
int generateExternalCaPair() {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    const KeyNames names{kExternalCaId, kExternalCaLabel, kExternalCaLabel};
    return generatePair(*session, names, kDefaultModulusBits, Usage{}) == CKR_OK ? kOk : kKeyPairFailed;
}

int importKeyPair(int kind, const char* privatePem, const char* publicPem) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    // Kind 0 is refused before its names are even looked up.
    if (kind == 0) return kKindNotImportable;
    const std::optional<KeyNames> names = freeNames(kind);
    if (!names || privatePem == nullptr || publicPem == nullptr) return kKeyPairFailed;
    ImportTemplates templates;
    if (!buildImport(names->identifier, privatePem, publicPem, &templates)) return kKeyPairFailed;
    // The public key is created even when the private one failed. An object that was created is
    // not removed when the other fails.
    const CK_RV privateCreated = createObject(*session, templates.privateKey);
    const CK_RV publicCreated = createObject(*session, templates.publicKey);
    return privateCreated == CKR_OK && publicCreated == CKR_OK ? kOk : kKeyPairFailed;
}

}  // namespace halvard::token::legacy
