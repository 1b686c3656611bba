// An HTTP or HTTPS test server on 127.0.0.1 (cpp-httplib) for the peers that
// exist nowhere else: register routes on routes(), then start(). It takes a
// free port itself and stops when it goes away.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace testkit {

class HttpServer {
public:
    // Plain HTTP.
    HttpServer();
    // HTTPS with a PEM certificate (chain) file and a PEM key file.
    HttpServer(const std::string& certPemPath, const std::string& keyPemPath);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& routes() { return *server_; }
    void start();
    void stop();

    int port() const { return port_; }
    bool https() const { return https_; }
    // "http(s)://127.0.0.1:port" followed by path (which starts with "/").
    std::string url(const std::string& path = "/") const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool https_ = false;
};

}  // namespace testkit
