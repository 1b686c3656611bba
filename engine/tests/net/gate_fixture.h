// Shared pieces of the transport tests: one call of the exported gate with
// named arguments, a counting failure callback, the standard test routes and
// a fixture that resets the network state and checks that no secret reached
// the log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "halvard.h"
#include "http_server.h"
#include "temp_dir.h"
#include "traced_network.h"

namespace nettest {

// Secrets used by the tests; none may ever appear in the log.
inline const char* const kServerUser = "alice";
inline const char* const kServerPassword = "s3cret-server-pw";
inline const char* const kProxyUser = "bob";
inline const char* const kProxyPassword = "pr0xy-pass-word";

struct Call {
    Call() = default;
    Call(std::string u) : url(std::move(u)) {}  // NOLINT: implicit, for tables
    std::string url;
    const char* user = nullptr;
    const char* password = nullptr;
    const char* proxyHost = nullptr;
    const char* proxyPort = nullptr;
    const char* proxyUser = nullptr;
    const char* proxyPassword = nullptr;
    const char* header = nullptr;
    std::optional<std::string> body;  // set: POST
    bool tunnel = false;
    bool ask = false;
    const char* caFile = nullptr;
    bool nullUrl = false;
};

struct Outcome {
    int rc;
    bool dataNull;
    std::string data;
};

Outcome download(const Call& call);

// The failure callback: counts its calls and gives the chosen answer.
using Callback = testkit::TracedNetwork;

// Routes every plain and TLS test server offers:
//   GET /hello "hello world"; GET /empty (200, no body); GET /missing (404);
//   GET /redirect-once -> /hello; GET /redirect-twice -> /redirect-once;
//   GET /basic (basic credentials alice / kServerPassword, else 401);
//   GET /headers (the request headers, one "name: value" a line);
//   GET /big/N (N bytes); POST /echo ("header=<Content-Type>;body=<body>");
//   POST /redirect-307?to=URL (307 to URL).
// Every request is counted.
struct StandardRoutes {
    explicit StandardRoutes(testkit::HttpServer& server);
    std::atomic<int> requests{0};
};

class GateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string log() const;

    testkit::TempDir dir_;
    std::optional<testkit::TracedNetwork> network_;
};

}  // namespace nettest
