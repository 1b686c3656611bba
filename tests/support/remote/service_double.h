// The remote-signing test service: an HTTPS server on 127.0.0.1 that speaks
// the service's SOAP messages (certlistop, signop, signop2, createSession,
// closeSession, and a GET for the service test), signs with its own RSA keys,
// records every request and fails on request. See README.md here.
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pki_kit.h"

namespace testkit::remote {

// One certificate of the account: the id the list names it by, its
// certificate and the key the service signs with.
struct AccountCert {
    std::string id;
    Credential credential;
};

struct ServiceConfig {
    std::string user = "tester";
    std::string password = "pw<&>'\"1";
    std::string pin = "12345678";
    std::set<std::string> faults;
    std::string dir;  // where the account material is written ("" none)
};

// A request as it arrived.
struct Recorded {
    std::string listener;  // "https", or "http" for the redirect target
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
};

class ServiceDouble {
public:
    explicit ServiceDouble(ServiceConfig config);
    ~ServiceDouble();
    ServiceDouble(const ServiceDouble&) = delete;
    ServiceDouble& operator=(const ServiceDouble&) = delete;

    // Binds both listeners on 127.0.0.1 (port 0: any free one) and serves.
    void start(int port = 0);
    int port() const { return port_; }
    int plainPort() const { return plainPort_; }
    // Blocks until the servers stop.
    void wait();

private:
    void routes();
    void record(const std::string& listener, const httplib::Request& req);
    bool fault(const std::string& name);
    // The redirect faults: true when res is a redirect.
    bool redirected(const httplib::Request& req, httplib::Response& res);
    void soap(const httplib::Request& req, httplib::Response& res);
    void serviceGet(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);

    std::string certlistop();
    std::string signop(const std::string& op, const std::string& certId, const std::string& data,
                       const std::string& session, bool sessionGiven);
    std::string createSession();
    std::string closeSession(const std::string& session);

    ServiceConfig config_;
    const std::set<std::string> startFaults_;
    Credential root_;
    Credential accountCa_;
    std::vector<AccountCert> certs_;
    std::unique_ptr<httplib::SSLServer> tls_;
    httplib::Server plain_;
    std::thread tlsThread_, plainThread_;
    int port_ = 0;
    int plainPort_ = 0;

    std::mutex mutex_;  // guards what follows
    std::vector<Recorded> records_;
    std::set<std::string> sessions_;
    unsigned long sessionCounter_ = 0;
};

}  // namespace testkit::remote
