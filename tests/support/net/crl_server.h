// A loopback HTTP peer serving one CRL, for the revocation tests of the
// verification and the time marks: the CRL distribution point of their
// test certificates, which also tells whether it was asked at all.
#pragma once

#include <mutex>
#include <string>

#include "http_server.h"

namespace testkit {

// Serves one CRL (DER) on /crl and counts the requests.
class CrlServer {
public:
    explicit CrlServer(std::string crlDer);
    std::string url() const { return server_.url("/crl"); }
    int hits();

private:
    std::mutex mutex_;
    std::string crl_;
    int hits_ = 0;
    HttpServer server_;
};

}  // namespace testkit
