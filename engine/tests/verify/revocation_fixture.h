// Shared pieces of the revocation tests: a started engine with a private user
// folder (so a CRL cache of its own), the test root and certificates under
// it, an HTTP peer whose replies a test sets per path, and a counting
// network-failure callback.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/ossl.h"
#include "engine_fixture.h"
#include "halvard.h"
#include "http_server.h"
#include "net/fetch.h"
#include "pki_kit.h"
#include "revocation.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "traced_network.h"

namespace revtest {

constexpr int64_t kDay = 86400;

// A reply of the HTTP peer: status and body.
struct Reply {
    int status = 200;
    std::string body;
};

// GET and POST on any path answered by the handler set for it (404 when
// none); every request is counted per path.
class HttpPeer {
public:
    using Handler = std::function<Reply(const std::string& requestBody)>;
    HttpPeer();
    void serve(const std::string& path, Handler handler);
    void serveBytes(const std::string& path, const std::string& body) {
        serve(path, [body](const std::string&) { return Reply{200, body}; });
    }
    int hits(const std::string& path);
    std::string url(const std::string& path) const { return server_.url(path); }
    int port() const { return server_.port(); }

private:
    Reply answer(const std::string& path, const std::string& body);

    std::mutex lock_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, int> hits_;
    testkit::HttpServer server_;
};

using Callback = testkit::TracedNetwork;

class RevocationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A certificate under the test root naming the given CRL and OCSP
    // addresses ("" leaves the extension out), with the given serial number
    // (bytes; "" a random one).
    static testkit::Credential certWith(const std::string& crlUrl, const std::string& ocspUrl,
                                        const std::string& serial = "");
    // Both answers for cert, checked against the test root.
    TOLM_CERT check(const testkit::Credential& cert, int64_t date = time(nullptr),
                    const halvard::net::Transport& transport = {});
    // The CRL currently cached for cert, as DER ("" when none).
    static std::string cachedCrl(const testkit::Credential& cert);
    std::string log() const;

    static testkit::Credential* root_;
    testkit::TempDir dir_;
    std::optional<testkit::ScopedEnv> userFolder_;
    std::unique_ptr<testkit::pkcs11::StartedEngine> engine_;
    std::optional<testkit::TracedNetwork> network_;
};

}  // namespace revtest
