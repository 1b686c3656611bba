// The CRL peer of crl_server.h: one route, counted under a lock because
// the server answers on its own thread.
#include "crl_server.h"

#include <utility>

namespace testkit {

CrlServer::CrlServer(std::string crlDer) : crl_(std::move(crlDer)) {
    server_.routes().Get("/crl", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++hits_;
        response.set_content(crl_, "application/pkix-crl");
    });
    server_.start();
}

int CrlServer::hits() {
    std::lock_guard<std::mutex> guard(mutex_);
    return hits_;
}

}  // namespace testkit
