// The time-stamping part of the test authority: OpenSSL's TS_RESP_CTX with
// the settings the tests choose (policies, clock precision, a fixed time,
// the status of every answer, whether the certificate goes into the token).
#pragma once

#include <openssl/ts.h>

#include <mutex>
#include <string>
#include <vector>

#include "pki_kit.h"

namespace testkit::tsa {

struct ResponderOptions {
    std::vector<std::string> policies = {"1.3.6.1.4.1.99999.1.1"};  // the first is the default
    int precision = 0;                                              // digits of a second in genTime (0..6)
    long fixedSeconds = -1;  // -1: the clock; else genTime = this (+ fixedMicros)
    long fixedMicros = 0;
    int status = 0;           // 0 granted, 1 grantedWithMods, 2 rejection, 3 waiting, ...
    bool includeCert = true;  // false: no certificate in the token, whatever certReq says
};

class Responder {
public:
    Responder(const Credential& tsa, const ResponderOptions& options);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // The DER TimeStampResp for a DER TimeStampReq (a badRequest rejection
    // when it does not parse).
    std::string respond(const std::string& request);

private:
    std::string statusOnly(int status, const char* text);

    Credential tsa_;
    ResponderOptions options_;
    TS_RESP_CTX* ctx_ = nullptr;
    long serial_ = 0;
    std::mutex mutex_;
};

}  // namespace testkit::tsa
