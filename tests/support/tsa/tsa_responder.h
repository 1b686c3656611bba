// The time-stamping part of the test authority: OpenSSL's TS_RESP_CTX with
// the settings the tests choose (policies, clock precision, a fixed time,
// the status of every answer, whether the certificate goes into the token),
// and the forged answers of a hostile authority.
#pragma once

#include <openssl/ts.h>

#include <mutex>
#include <string>
#include <vector>

#include "pki_kit.h"

namespace testkit::tsa {

// What a hostile authority answers instead of an honest mark.
enum class Forge {
    none,
    brokenSignature,  // a real token with one byte of its signature flipped
    otherKey,         // signed by another key than the certificate named (and ESS-bound) in it
    replay,           // every answer the first one given, whatever is asked
    wrongNonce,       // the request's nonce plus one (1 when it had none)
    noNonce,          // the nonce left out although asked
    wrongImprint,     // the imprint's first byte flipped
    wrongPolicy,      // the asked policy ignored: the default one instead
    rejection,        // a well-formed rejection status, no token
    notAResponse,     // the request echoed: DER, but no TimeStampResp
};
// The mode of a command-line name ("broken-signature", ...); false when unknown.
bool forgeFromName(const std::string& name, Forge* forge);
// The names, for usage texts.
const char* forgeNames();

struct ResponderOptions {
    std::vector<std::string> policies = {"1.3.6.1.4.1.99999.1.1"};  // the first is the default
    int precision = 0;                                              // digits of a second in genTime (0..6)
    long fixedSeconds = -1;  // -1: the clock; else genTime = this (+ fixedMicros)
    long fixedMicros = 0;
    int status = 0;           // 0 granted, 1 grantedWithMods, 2 rejection, 3 waiting, ...
    bool includeCert = true;  // false: no certificate in the token, whatever certReq says
    Forge forge = Forge::none;
};

class Responder {
public:
    Responder(const Credential& tsa, const ResponderOptions& options);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // The DER TimeStampResp for a DER TimeStampReq (a badRequest rejection
    // when it does not parse), or what the forge mode makes of it.
    std::string respond(const std::string& request);

private:
    std::string statusOnly(int status, const char* text);
    // The request as TS_RESP_CTX is to see it: certReq, nonce, imprint or
    // policy changed as the options say; empty when it does not parse.
    std::string rewritten(const std::string& request) const;

    Credential tsa_;
    ResponderOptions options_;
    halvard::PKeyPtr otherKey_;  // Forge::otherKey
    TS_RESP_CTX* ctx_ = nullptr;
    long serial_ = 0;
    std::string firstAnswer_;  // Forge::replay
    std::mutex mutex_;
};

}  // namespace testkit::tsa
