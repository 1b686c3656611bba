// The older time-stamp tests' pieces: responses made by the test authority in
// process for a document's digest, the authority's certificate under the
// legacy test root, and the older GET route answering like a service.
#pragma once

#include <openssl/evp.h>

#include <mutex>
#include <string>

#include "http_server.h"
#include "legacy_fixture.h"
#include "tsa_responder.h"

namespace legacytest {

// The digest of bytes as raw bytes.
std::string digestOf(const std::string& bytes, const EVP_MD* md);

// The DER TimeStampResp of tsa for the document's digest under md.
std::string responseFor(const testkit::Credential& tsa, const std::string& document, const EVP_MD* md = EVP_sha1(),
                        const testkit::tsa::ResponderOptions& options = {});
// The same for a digest given as it is.
std::string responseForDigest(const testkit::Credential& tsa, const std::string& digest, const EVP_MD* md,
                              const testkit::tsa::ResponderOptions& options = {});
// A granted DER TimeStampResp around a bare DER token.
std::string grantedAround(const std::string& tokenDer);

// The older GET form ("/tsa?alg=sha1&codifica=base64&hash=..."): the base64
// of the responder's DER answer, or what mode says.
class GetRoute {
public:
    enum class Mode { answer, reject, empty, garbage, unauthorized, otherDocument, brokenSignature, otherKey };

    explicit GetRoute(const testkit::Credential& tsa);
    std::string url() const { return server_.url("/tsa"); }
    void setMode(Mode mode);

    struct Seen {
        int requests = 0;
        std::string target;  // path and query as sent
        std::string hash;    // the hash parameter, decoded by the server
        std::string authorization;
    };
    Seen seen();

private:
    std::mutex mutex_;
    Mode mode_ = Mode::answer;
    Seen seen_;
    testkit::tsa::Responder responder_;
    testkit::tsa::Responder rejecting_;
    testkit::tsa::Responder brokenSignature_;
    testkit::tsa::Responder otherKey_;
    testkit::HttpServer server_;
};

}  // namespace legacytest
