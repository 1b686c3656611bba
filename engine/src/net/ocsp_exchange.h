// The older OCSP check's own exchange: a plain TCP connection to the
// responder's host and port (no TLS, no proxy, whatever http_proxy says) and
// the crypto library's OCSP-over-HTTP POST, bounded in time and size. It
// bypasses the gate: no network state, no callback.
#pragma once

#include <openssl/ocsp.h>

#include <string>

#include "common/ossl.h"

namespace halvard::net {

struct OcspExchangeLimits {
    int connectSeconds = 3;
    int exchangeSeconds = 20;  // the request sent and the whole reply read
};

// The responder's parsed response; NULL when the connection, the exchange or
// the parse failed, or the reply is larger than the crypto library's default
// response limit (100 KiB).
OcspResponsePtr plainOcspExchange(const std::string& host, const std::string& port, const std::string& path,
                                  OCSP_REQUEST* request, const OcspExchangeLimits& limits = {});

}  // namespace halvard::net
