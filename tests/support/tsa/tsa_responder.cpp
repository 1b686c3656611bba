#include "tsa_responder.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <stdexcept>

namespace testkit::tsa {
namespace {

ASN1_INTEGER* nextSerial(TS_RESP_CTX*, void* data) {
    long* serial = static_cast<long*>(data);
    ASN1_INTEGER* value = ASN1_INTEGER_new();
    if (value != nullptr) ASN1_INTEGER_set(value, ++*serial);
    return value;
}

int fixedTime(TS_RESP_CTX*, void* data, long* seconds, long* micros) {
    const auto* options = static_cast<const ResponderOptions*>(data);
    *seconds = options->fixedSeconds;
    *micros = options->fixedMicros;
    return 1;
}

std::string responseDer(TS_RESP* response) {
    unsigned char* bytes = nullptr;
    const int length = i2d_TS_RESP(response, &bytes);
    if (length <= 0) throw std::runtime_error("tsa: i2d_TS_RESP");
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    return out;
}

}  // namespace

Responder::Responder(const Credential& tsa, const ResponderOptions& options) : tsa_(tsa), options_(options) {
    if (options_.policies.empty()) throw std::runtime_error("tsa: at least one policy");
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
        if ((i == 0 ? TS_RESP_CTX_set_def_policy(ctx_, policy.get()) : TS_RESP_CTX_add_policy(ctx_, policy.get())) != 1)
            throw std::runtime_error("tsa: policy");
    }
    for (const EVP_MD* md : {EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()})
        TS_RESP_CTX_add_md(ctx_, md);
    if (TS_RESP_CTX_set_clock_precision_digits(ctx_, static_cast<unsigned>(options_.precision)) != 1)
        throw std::runtime_error("tsa: precision");
    TS_RESP_CTX_set_serial_cb(ctx_, nextSerial, &serial_);
    if (options_.fixedSeconds >= 0) TS_RESP_CTX_set_time_cb(ctx_, fixedTime, &options_);
}

Responder::~Responder() { TS_RESP_CTX_free(ctx_); }

std::string Responder::statusOnly(int status, const char* text) {
    // TimeStampResp { PKIStatusInfo { status, statusString, failInfo badRequest } }:
    // TS_STATUS_INFO is opaque, so the DER is written directly.
    const std::string failInfo = der::tlv(0x03, std::string("\x05\x20", 2));
    return der::seq(der::seq(der::integer(status) + der::seq(der::utf8(text)) + failInfo));
}

std::string Responder::respond(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (options_.status >= TS_STATUS_REJECTION) return statusOnly(options_.status, "refused by the test authority");

    std::string body = request;
    if (!options_.includeCert) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(request.data());
        halvard::TsReqPtr parsed(d2i_TS_REQ(nullptr, &p, static_cast<long>(request.size())));
        if (!parsed) return statusOnly(TS_STATUS_REJECTION, "bad request");
        TS_REQ_set_cert_req(parsed.get(), 0);
        unsigned char* bytes = nullptr;
        const int length = i2d_TS_REQ(parsed.get(), &bytes);
        if (length <= 0) return statusOnly(TS_STATUS_REJECTION, "bad request");
        body.assign(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
        OPENSSL_free(bytes);
    }
    halvard::BioPtr in(BIO_new_mem_buf(body.data(), static_cast<int>(body.size())));
    halvard::TsRespPtr response(TS_RESP_create_response(ctx_, in.get()));
    ERR_clear_error();
    if (!response) throw std::runtime_error("tsa: TS_RESP_create_response");
    if (options_.status == TS_STATUS_GRANTED_WITH_MODS && TS_RESP_get_token(response.get()) != nullptr)
        TS_STATUS_INFO_set_status(TS_RESP_get_status_info(response.get()), TS_STATUS_GRANTED_WITH_MODS);
    return responseDer(response.get());
}

}  // namespace testkit::tsa
