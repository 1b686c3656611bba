/*
 * Builds time-stamp replies for the older time-stamp tests. requestDer encodes a request for a
 * given digest, a testkit Responder answers it, and responseFor and responseForDigest return that
 * DER answer, while grantedAround wraps an existing token in a granted response. GetRoute serves
 * the older GET form on a local HTTP server. Its handler records each request in seen_, decodes
 * the base64 hash parameter, and answers according to mode_, using responders built once per
 * forged kind at construction. mode_ and seen_ are shared between the handler and the test, so
 * both are read and written only under mutex_.
 */
#include "legacy_tsa_fixture.h"

#include <openssl/ts.h>

#include <memory>

#include "common/ossl.h"

namespace legacytest {
namespace {

// Builds a version 1 request whose imprint names md's algorithm with NULL parameters. The digest's
// length is not checked against md. certReq is set, so the authority is asked to include its
// certificate in the reply.
std::string requestDer(const std::string& digest, const EVP_MD* md) {
    halvard::TsReqPtr request(TS_REQ_new());
    halvard::TsMsgImprintPtr imprint(TS_MSG_IMPRINT_new());
    halvard::X509AlgorPtr algorithm(X509_ALGOR_new());
    X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
    // The TS setters copy their argument, so each smart pointer still owns and frees its own
    // object.
    TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get());
    TS_MSG_IMPRINT_set_msg(imprint.get(), reinterpret_cast<unsigned char*>(const_cast<char*>(digest.data())),
                           static_cast<int>(digest.size()));
    TS_REQ_set_version(request.get(), 1);
    TS_REQ_set_msg_imprint(request.get(), imprint.get());
    TS_REQ_set_cert_req(request.get(), 1);
    unsigned char* der = nullptr;
    const int size = i2d_TS_REQ(request.get(), &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
    return bytes;
}

std::string base64(const std::string& bytes) {
    // Reserves 4 characters per started group of 3 bytes, plus the NUL EVP_EncodeBlock writes. For
    // example 20 bytes gives 4*7+1 = 29 characters, resized to the 28 returned.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(size));
    return text;
}

std::string unbase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    const int size =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // Text that EVP_DecodeBlock rejects gives an empty string.
    if (size < 0) return "";
    bytes.resize(static_cast<size_t>(size));
    // EVP_DecodeBlock keeps the padding's zero bytes.
    size_t pad = 0;
    // Counts trailing '=' to drop the zero bytes they decode to. For example 28 characters with
    // one '=' decode to 21 bytes, cut back to 20.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
    bytes.resize(bytes.size() - pad);
    return bytes;
}

// Options that differ from the default only in which forgery the responder makes.
testkit::tsa::ResponderOptions forged(testkit::tsa::Forge forge) {
    testkit::tsa::ResponderOptions options;
    options.forge = forge;
    return options;
}

}  // namespace

// Returns the raw digest, whose length comes from md: 20 bytes for SHA-1, 32 for SHA-256.
std::string digestOf(const std::string& bytes, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), length);
}

std::string responseFor(const testkit::Credential& tsa, const std::string& document, const EVP_MD* md,
                        const testkit::tsa::ResponderOptions& options) {
    return responseForDigest(tsa, digestOf(document, md), md, options);
}

std::string responseForDigest(const testkit::Credential& tsa, const std::string& digest, const EVP_MD* md,
                              const testkit::tsa::ResponderOptions& options) {
    testkit::tsa::Responder responder(tsa, options);
    return responder.respond(requestDer(digest, md));
}

// Parses the token and takes its TST_INFO out of it. The release calls hand both to
// TS_RESP_set_tst_info, which keeps them, while the status is copied, so its pointer still frees
// its own.
std::string grantedAround(const std::string& tokenDer) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(tokenDer.data());
    halvard::PKCS7Ptr token(d2i_PKCS7(nullptr, &p, static_cast<long>(tokenDer.size())));
    halvard::TsTstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    halvard::TsRespPtr response(TS_RESP_new());
    halvard::TsStatusInfoPtr status(TS_STATUS_INFO_new());
    TS_STATUS_INFO_set_status(status.get(), TS_STATUS_GRANTED);
    TS_RESP_set_status_info(response.get(), status.get());
    TS_RESP_set_tst_info(response.get(), token.release(), info.release());
    unsigned char* der = nullptr;
    const int size = i2d_TS_RESP(response.get(), &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
    return bytes;
}

GetRoute::GetRoute(const testkit::Credential& tsa)
    : responder_(tsa, {}),
      rejecting_(tsa, forged(testkit::tsa::Forge::rejection)),
      brokenSignature_(tsa, forged(testkit::tsa::Forge::brokenSignature)),
      otherKey_(tsa, forged(testkit::tsa::Forge::otherKey)) {
    server_.routes().Get("/tsa", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++seen_.requests;
        seen_.target = req.target;
        seen_.hash = req.get_param_value("hash");
        seen_.authorization = req.get_header_value("Authorization");
        // The client's decoded hash is put into a fresh request, so each answer stamps the digest
        // the client sent.
        const std::string digest = unbase64(seen_.hash);
        // Every answer is built from a SHA-1 request, whatever the query's alg says.
        const auto answer = [&](testkit::tsa::Responder& responder, const std::string& marked) {
            return base64(responder.respond(requestDer(marked, EVP_sha1())));
        };
        switch (mode_) {
            case Mode::answer:
                res.set_content(answer(responder_, digest), "text/plain");
                break;
            case Mode::reject:
                res.set_content(answer(rejecting_, digest), "text/plain");
                break;
            case Mode::empty:
                res.set_content("", "text/plain");
                break;
            case Mode::garbage:
                res.set_content("not a time-stamp response", "text/plain");
                break;
            case Mode::unauthorized:
                // A 401 with a valid answer in the body, so only a client that checks the status
                // refuses it.
                res.status = 401;
                res.set_content(answer(responder_, digest), "text/plain");
                break;
            case Mode::otherDocument:
                // Stamps the SHA-1 digest of "another", so the token's imprint matches no document
                // under test.
                res.set_content(answer(responder_, digestOf("another", EVP_sha1())), "text/plain");
                break;
            case Mode::brokenSignature:
                res.set_content(answer(brokenSignature_, digest), "text/plain");
                break;
            case Mode::otherKey:
                res.set_content(answer(otherKey_, digest), "text/plain");
                break;
        }
    });
    // Started only after the route is registered, so no request can arrive before the handler
    // exists.
    server_.start();
}

void GetRoute::setMode(Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

// Returns a copy taken under the lock, so the test never reads seen_ while the handler writes it.
GetRoute::Seen GetRoute::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

}  // namespace legacytest
