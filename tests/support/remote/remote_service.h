// The remote-signing test service for C++ tests: starts ostrova_remote_service
// as a child process, reads its port and drives it through its control
// requests (faults, recorded requests, open sessions).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "pki_kit.h"
#include "service_double.h"
#include "temp_dir.h"

namespace testkit::remote {

struct ServiceOptions {
    std::vector<std::string> faults;  // in force from the start and after reset()
};

class RemoteService {
public:
    explicit RemoteService(const ServiceOptions& options = {});
    ~RemoteService();
    RemoteService(const RemoteService&) = delete;
    RemoteService& operator=(const RemoteService&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:port" followed by path.
    std::string url(const std::string& path = "/RemoteSign") const;

    // Replaces the faults in force; reset() restores the start-up ones and
    // forgets requests and sessions.
    void setFaults(const std::vector<std::string>& faults);
    void reset();
    // Requests that reached the service (both listeners), in order.
    int count();
    std::vector<Recorded> requests();
    int openSessions();
    int plainPort();

    // The account the service knows (its defaults).
    static const ServiceConfig& account();
    // Written by the service at start: the account CA, each certificate and key.
    std::string caPemPath() const { return dir_.file("ca.pem"); }
    Credential certificate(const std::string& id) const;

    // The build's test service root: its "root.cer" (DER) is what a test
    // installation installs as "<root>/db/root.cer".
    static std::string rootCerPath();
    static std::string rootPemPath();
    // False when the build carries a real integrity value: the library then
    // refuses the test root, and tests that sign through the service skip.
    static bool rootTrusted();

private:
    std::string get(const std::string& path, int* status = nullptr);
    void post(const std::string& path, const std::string& body);

    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace testkit::remote
