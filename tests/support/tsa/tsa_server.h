// The test authority program (ostrova_test_tsa) run by a test: started on
// 127.0.0.1 with an authority certificate of the PKI kit and the options of
// the test, stopped when the object goes away.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "pki_kit.h"
#include "temp_dir.h"

namespace testkit {

struct TsaServerOptions {
    std::vector<std::string> policies;  // empty: the program's default policy
    int precision = 0;                  // digits of a second in genTime
    std::string time;                   // "SECONDS[.MICROS]": a fixed genTime; "": the clock
    std::string status = "granted";     // granted, grantedWithMods, rejection, waiting or a number
    std::string user;                   // basic credentials the server asks for
    std::string password;
    bool noCert = false;    // tokens without the authority's certificate
    std::string errorText;  // non-empty: answered as bare text (HTTP 200) ...
    int errorFrom = 1;      // ... from this request on (counting from 1)
    std::string forge;      // a hostile answer ("broken-signature", "replay", ...: README.md); "": honest
};

class TsaServer {
public:
    explicit TsaServer(const Credential& tsa, const TsaServerOptions& options = TsaServerOptions());
    ~TsaServer();
    TsaServer(const TsaServer&) = delete;
    TsaServer& operator=(const TsaServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/tsa") const;
    // The authority's certificate as PEM (for `openssl ts -verify -untrusted`).
    std::string certPath() const { return dir_.file("tsa.pem"); }
    std::string output() const;
    // The body of the last time-stamp answer sent ("" before the first).
    std::string lastAnswer() const;

private:
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The program itself, for tests that run it with arguments of their own.
std::string tsaProgramPath();

}  // namespace testkit
