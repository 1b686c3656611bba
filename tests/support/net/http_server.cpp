#include "http_server.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>

namespace testkit {

namespace {

// A peer that hangs up mid-reply must not kill the test with SIGPIPE.
void ignoreSigpipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) { ignoreSigpipe(); }

HttpServer::HttpServer(const std::string& certPemPath, const std::string& keyPemPath)
    : server_(std::make_unique<httplib::SSLServer>(certPemPath.c_str(), keyPemPath.c_str())), https_(true) {
    ignoreSigpipe();
    // The TLS server loads the PEM files in its own constructor; is_valid() false means they did
    // not load.
    if (!server_->is_valid()) throw std::runtime_error("HTTPS server: bad certificate or key");
}

HttpServer::~HttpServer() { stop(); }

// The port is picked before the thread starts, so port() and url() are right once start returns;
// it then polls every 5 ms, for up to 30 s, until the listen loop runs, so requests sent right
// after start are served.
void HttpServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HTTP server: cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("HTTP server: did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Only a started server has a joinable thread, so stop() on a server never started or already
// stopped does nothing and the destructor can always call it.
void HttpServer::stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string HttpServer::url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace testkit
