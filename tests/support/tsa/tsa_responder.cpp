/*
 * Builds one OpenSSL TS_RESP_CTX in the Responder constructor from the options: signer, policies,
 * accepted digests, precision, and serial and optional fixed-time callbacks. respond then turns
 * each DER request into a DER answer while holding a mutex, which also guards the serial counter
 * and the replay cache. Forge modes act at three points. Rejection, echo and replay return before
 * OpenSSL runs. Nonce, imprint, policy and certReq changes rewrite the request that TS_RESP_CTX
 * sees. The signature byte and the other key alter the signed response afterwards.
 */
#include "tsa_responder.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include <stdexcept>

namespace testkit::tsa {
namespace {

// Pairs each command-line name with its mode. forgeFromName scans this table in order.
struct ForgeName {
    const char* name;
    Forge forge;
};
constexpr ForgeName kForgeNames[] = {
    {"none", Forge::none},
    {"broken-signature", Forge::brokenSignature},
    {"other-key", Forge::otherKey},
    {"replay", Forge::replay},
    {"wrong-nonce", Forge::wrongNonce},
    {"no-nonce", Forge::noNonce},
    {"wrong-imprint", Forge::wrongImprint},
    {"wrong-policy", Forge::wrongPolicy},
    {"rejection", Forge::rejection},
    {"not-a-response", Forge::notAResponse},
};

// Serial callback. data is the Responder's serial_, pre-incremented so that tokens carry 1, 2, 3
// and so on. It runs inside TS_RESP_create_response, under respond's lock.
ASN1_INTEGER* nextSerial(TS_RESP_CTX*, void* data) {
    long* serial = static_cast<long*>(data);
    ASN1_INTEGER* value = ASN1_INTEGER_new();
    if (value != nullptr) ASN1_INTEGER_set(value, ++*serial);
    return value;
}

// Time callback, installed only for a fixed time. data points to the Responder's own options_,
// which stays at one address because a Responder cannot be copied. Returning 1 tells OpenSSL the
// time is set.
int fixedTime(TS_RESP_CTX*, void* data, long* seconds, long* micros) {
    const auto* options = static_cast<const ResponderOptions*>(data);
    *seconds = options->fixedSeconds;
    *micros = options->fixedMicros;
    return 1;
}

// i2d allocates the buffer, which is copied into a string and then freed. A response that fails to
// encode throws here, whereas requestDer returns "" so that respond can answer with a rejection.
std::string responseDer(TS_RESP* response) {
    unsigned char* bytes = nullptr;
    const int length = i2d_TS_RESP(response, &bytes);
    if (length <= 0) throw std::runtime_error("tsa: i2d_TS_RESP");
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    return out;
}

std::string requestDer(TS_REQ* request) {
    unsigned char* bytes = nullptr;
    const int length = i2d_TS_REQ(request, &bytes);
    if (length <= 0) return "";
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    return out;
}

// TS_REQ has no way to take a nonce or policy out: a copy without them.
halvard::TsReqPtr requestWithout(TS_REQ* from, bool nonce, bool policy) {
    // Version, imprint and certReq always carry over. The policy is copied only when policy is
    // false and the nonce only when nonce is false, so passing true drops that field.
    halvard::TsReqPtr copy(TS_REQ_new());
    TS_REQ_set_version(copy.get(), TS_REQ_get_version(from));
    TS_REQ_set_msg_imprint(copy.get(), TS_REQ_get_msg_imprint(from));
    if (!policy && TS_REQ_get_policy_id(from) != nullptr) TS_REQ_set_policy_id(copy.get(), TS_REQ_get_policy_id(from));
    if (!nonce && TS_REQ_get_nonce(from) != nullptr) TS_REQ_set_nonce(copy.get(), TS_REQ_get_nonce(from));
    TS_REQ_set_cert_req(copy.get(), TS_REQ_get_cert_req(from));
    return copy;
}

// A key of the pool that is not the authority's.
halvard::PKeyPtr keyOtherThan(EVP_PKEY* key) {
    // Walks pooledKey from index 0 and returns the first key for which EVP_PKEY_eq does not report
    // equality (1) with the authority's key.
    for (int i = 0;; ++i) {
        halvard::PKeyPtr candidate = pooledKey(i);
        if (EVP_PKEY_eq(candidate.get(), key) != 1) return candidate;
    }
}

// PKCS#7's structures are public: the first signer's signature is changed in
// place, everything else of the token stays as signed.
PKCS7_SIGNER_INFO* firstSigner(TS_RESP* response) {
    // Throws when the response carries no token, as with a rejection. Index 0 is the first signer.
    PKCS7* token = TS_RESP_get_token(response);
    if (token == nullptr) throw std::runtime_error("tsa: no token to forge");
    return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(token), 0);
}

void flipSignatureByte(TS_RESP* response) {
    PKCS7_SIGNER_INFO* signer = firstSigner(response);
    std::string signature(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signer->enc_digest)),
                          static_cast<size_t>(ASN1_STRING_length(signer->enc_digest)));
    // Flips one bit of the middle byte. With a 256-byte signature, byte 128 loses or gains its low
    // bit, and the length stays the same.
    signature[signature.size() / 2] ^= 0x01;
    ASN1_OCTET_STRING_set(signer->enc_digest, reinterpret_cast<const unsigned char*>(signature.data()),
                          static_cast<int>(signature.size()));
}

// TS_RESP_CTX signs only with the certificate's own key: the signed
// attributes (the ESS binding to that certificate among them) are signed
// again with another.
void signAgainWith(TS_RESP* response, EVP_PKEY* key) {
    PKCS7_SIGNER_INFO* signer = firstSigner(response);
    // The reference count is raised before installing the key: the signer info frees its pkey, so
    // it needs a reference of its own while the caller's key stays valid.
    EVP_PKEY_up_ref(key);
    EVP_PKEY_free(signer->pkey);
    signer->pkey = key;
    // Signs the signed attributes already in the signer info again, with the new key. The issuer
    // and serial that name the authority's certificate are unchanged.
    if (PKCS7_SIGNER_INFO_sign(signer) != 1) throw std::runtime_error("tsa: signing with the other key");
}

}  // namespace

// Leaves *forge untouched when name matches no entry of kForgeNames.
bool forgeFromName(const std::string& name, Forge* forge) {
    for (const ForgeName& f : kForgeNames)
        if (name == f.name) {
            *forge = f.forge;
            return true;
        }
    return false;
}

// This string lists the names in the order of kForgeNames. A new mode must be added both here and
// to the table.
const char* forgeNames() {
    return "none|broken-signature|other-key|replay|wrong-nonce|no-nonce|wrong-imprint|wrong-policy|rejection|"
           "not-a-response";
}

Responder::Responder(const Credential& tsa, const ResponderOptions& options) : tsa_(tsa), options_(options) {
    // At least one policy is required, because the loop below makes the first one the context's
    // default policy.
    if (options_.policies.empty()) throw std::runtime_error("tsa: at least one policy");
    // The other key is picked once here, so every forged token from this responder uses the same
    // key.
    if (options_.forge == Forge::otherKey) otherKey_ = keyOtherThan(tsa_.key());
    ctx_ = TS_RESP_CTX_new();
    if (ctx_ == nullptr) throw std::runtime_error("tsa: TS_RESP_CTX_new");
    // TS_RESP_CTX refuses a signer without the sole, critical timeStamping usage.
    if (TS_RESP_CTX_set_signer_cert(ctx_, tsa_.cert()) != 1)
        throw std::runtime_error("tsa: signer certificate refused");
    if (TS_RESP_CTX_set_signer_key(ctx_, tsa_.key()) != 1) throw std::runtime_error("tsa: signer key refused");
    TS_RESP_CTX_set_signer_digest(ctx_, EVP_sha256());
    for (size_t i = 0; i < options_.policies.size(); ++i) {
        halvard::Asn1ObjectPtr policy(OBJ_txt2obj(options_.policies[i].c_str(), 1));
        if (!policy) throw std::runtime_error("tsa: bad policy " + options_.policies[i]);
        // The first OID becomes the default policy, used when a request names none. The rest are
        // also accepted when a request asks for them.
        if ((i == 0 ? TS_RESP_CTX_set_def_policy(ctx_, policy.get()) : TS_RESP_CTX_add_policy(ctx_, policy.get())) != 1)
            throw std::runtime_error("tsa: policy");
    }
    // These are the imprint digests accepted. A request hashed with any other algorithm is not
    // granted a token.
    for (const EVP_MD* md : {EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()})
        TS_RESP_CTX_add_md(ctx_, md);
    if (TS_RESP_CTX_set_clock_precision_digits(ctx_, static_cast<unsigned>(options_.precision)) != 1)
        throw std::runtime_error("tsa: precision");
    // &serial_ here and &options_ below are members, so the context's callbacks point into this
    // object for its whole life.
    TS_RESP_CTX_set_serial_cb(ctx_, nextSerial, &serial_);
    // With the default of -1, the context uses its own clock.
    if (options_.fixedSeconds >= 0) TS_RESP_CTX_set_time_cb(ctx_, fixedTime, &options_);
}

Responder::~Responder() { TS_RESP_CTX_free(ctx_); }

std::string Responder::statusOnly(int status, const char* text) {
    // TimeStampResp { PKIStatusInfo { status, statusString, failInfo badRequest } }:
    // TS_STATUS_INFO is opaque, so the DER is written directly.
    const std::string failInfo = der::tlv(0x03, std::string("\x05\x20", 2));
    // Each der::seq wraps its content, so the result nests PKIStatusInfo inside TimeStampResp. The
    // text is the single UTF8String of statusString, and every status passed in gets the same
    // failInfo.
    return der::seq(der::seq(der::integer(status) + der::seq(der::utf8(text)) + failInfo));
}

std::string Responder::rewritten(const std::string& request) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(request.data());
    // d2i advances p. A body that does not parse yields null and thus "", which respond turns into
    // a rejection.
    halvard::TsReqPtr parsed(d2i_TS_REQ(nullptr, &p, static_cast<long>(request.size())));
    if (!parsed) return "";
    // Dropping the nonce or policy goes through requestWithout's copy before the other changes, so
    // those changes apply to the copy.
    if (options_.forge == Forge::noNonce || options_.forge == Forge::wrongPolicy)
        parsed = requestWithout(parsed.get(), options_.forge == Forge::noNonce, options_.forge == Forge::wrongPolicy);
    // certReq 0 makes TS_RESP_CTX leave the certificate out of the token.
    if (!options_.includeCert) TS_REQ_set_cert_req(parsed.get(), 0);
    if (options_.forge == Forge::wrongNonce) {
        const ASN1_INTEGER* asked = TS_REQ_get_nonce(parsed.get());
        // A request nonce of 41 becomes 42. With no nonce, BN_new gives 0, so the answer carries
        // 1.
        halvard::BigNumPtr value(asked != nullptr ? ASN1_INTEGER_to_BN(asked, nullptr) : BN_new());
        BN_add_word(value.get(), 1);
        halvard::Asn1IntegerPtr other(BN_to_ASN1_INTEGER(value.get(), nullptr));
        TS_REQ_set_nonce(parsed.get(), other.get());
    }
    if (options_.forge == Forge::wrongImprint) {
        TS_MSG_IMPRINT* imprint = TS_REQ_get_msg_imprint(parsed.get());
        const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
        std::string digest(reinterpret_cast<const char*>(ASN1_STRING_get0_data(message)),
                           static_cast<size_t>(ASN1_STRING_length(message)));
        // Flips the high bit of the first digest byte, so 0x12 becomes 0x92. An empty digest is
        // left as it is.
        if (!digest.empty()) digest[0] ^= 0x80;
        TS_MSG_IMPRINT_set_msg(imprint, reinterpret_cast<unsigned char*>(digest.data()),
                               static_cast<int>(digest.size()));
    }
    return requestDer(parsed.get());
}

std::string Responder::respond(const std::string& request) {
    // One request at a time: the context, serial_ and firstAnswer_ are shared by all server
    // threads.
    std::lock_guard<std::mutex> lock(mutex_);
    // The checks run in this order, so a forced rejection, the echo and a cached replay all win
    // over the status option, and --forge rejection beats --status granted.
    if (options_.forge == Forge::rejection) return statusOnly(TS_STATUS_REJECTION, "refused by the test authority");
    if (options_.forge == Forge::notAResponse) return request;
    // In replay mode the first answer is built normally below and cached. Every later request gets
    // those same bytes.
    if (options_.forge == Forge::replay && !firstAnswer_.empty()) return firstAnswer_;
    // Statuses 2 and up (rejection, waiting and beyond) get a status-only answer without OpenSSL.
    // Statuses 0 and 1 go on.
    if (options_.status >= TS_STATUS_REJECTION) return statusOnly(options_.status, "refused by the test authority");

    // Only these options need the request parsed and re-encoded. Otherwise the bytes go to OpenSSL
    // unchanged.
    const bool changesRequest = !options_.includeCert || options_.forge == Forge::noNonce ||
                                options_.forge == Forge::wrongNonce || options_.forge == Forge::wrongImprint ||
                                options_.forge == Forge::wrongPolicy;
    const std::string body = changesRequest ? rewritten(request) : request;
    if (body.empty()) return statusOnly(TS_STATUS_REJECTION, "bad request");
    halvard::BioPtr in(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
    // For a bad request, TS_RESP_create_response builds a rejection response of its own. Null
    // means it could not build any response at all.
    halvard::TsRespPtr response(TS_RESP_create_response(ctx_, in.get()));
    // Clears errors queued while building, so they do not linger on this thread's OpenSSL error
    // queue for later calls.
    ERR_clear_error();
    if (!response) throw std::runtime_error("tsa: TS_RESP_create_response");
    // Only a granted answer, meaning one with a token, is relabelled grantedWithMods. The token
    // itself is unchanged.
    if (options_.status == TS_STATUS_GRANTED_WITH_MODS && TS_RESP_get_token(response.get()) != nullptr)
        TS_STATUS_INFO_set_status(TS_RESP_get_status_info(response.get()), TS_STATUS_GRANTED_WITH_MODS);
    // The change is made after signing, so the token's content is genuine and only its signature
    // is off.
    if (options_.forge == Forge::brokenSignature) flipSignatureByte(response.get());
    if (options_.forge == Forge::otherKey) signAgainWith(response.get(), otherKey_.get());
    std::string answer = responseDer(response.get());
    // This line is reached only while firstAnswer_ is empty, so the cache holds the first answer.
    if (options_.forge == Forge::replay) firstAnswer_ = answer;
    return answer;
}

}  // namespace testkit::tsa
