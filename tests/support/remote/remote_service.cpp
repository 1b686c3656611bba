/*
 * Starts the test service program as a child process working in a private directory, and waits
 * until it writes its port as the first line of its output. It then talks to the service's
 * /control endpoints over HTTPS, verified against the test root. Control calls throw on no answer
 * or on a failed status, and counts are parsed as integers. The destructor stops the child
 * process.
 */
#include "remote_service.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testkit::remote {

namespace {

// The 3072-bit account key is made on the first start in a build tree.
constexpr int kStartSeconds = 60;

// Builds a new client for each call, verifying the server against root.pem, with a 5-second
// connect timeout and a 10-second read timeout.
std::unique_ptr<httplib::SSLClient> client(int port) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->set_ca_cert_path(RemoteService::rootPemPath().c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(5);
    c->set_read_timeout(10);
    return c;
}

}  // namespace

RemoteService::RemoteService(const ServiceOptions& options) {
    std::vector<std::string> argv = {OSTROVA_REMOTE_SERVICE_PROGRAM, "--dir", dir_.path()};
    // Each fault becomes its own "--fault" argument pair.
    for (const auto& f : options.faults) {
        argv.push_back("--fault");
        argv.push_back(f);
    }
    const std::string out = dir_.file("service.out");
    process_ = std::make_unique<ChildProcess>(argv, out);
    // Polls every 20 ms until the output holds a complete first line. For example, "43117\n" sets
    // port_ to 43117. A first line that is not a number makes stoi throw.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (port_ <= 0) {
        const std::string text = fileExists(out) ? readFile(out) : "";
        const size_t eol = text.find('\n');
        if (eol != std::string::npos) port_ = std::stoi(text.substr(0, eol));
        if (port_ > 0) break;
        // Gives up if the child exits or 60 seconds pass, quoting whatever output it produced.
        if (!process_->running() || std::chrono::steady_clock::now() > end)
            throw std::runtime_error("test service did not start: " + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

RemoteService::~RemoteService() { process_->stop(); }

std::string RemoteService::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RemoteService::get(const std::string& path, int* status) {
    auto res = client(port_)->Get(path.c_str());
    if (!res) throw std::runtime_error("test service control: no answer to " + path);
    // When status is given, any status is accepted and the body is returned. Without it, anything
    // but 200 throws.
    if (status != nullptr)
        *status = res->status;
    else if (res->status != 200)
        throw std::runtime_error("test service control: " + path + " failed");
    return res->body;
}

void RemoteService::post(const std::string& path, const std::string& body) {
    auto res = client(port_)->Post(path.c_str(), body, "text/plain");
    if (!res || res->status != 200) throw std::runtime_error("test service control: " + path + " failed");
}

void RemoteService::setFaults(const std::vector<std::string>& faults) {
    std::string text;
    // Sends one fault per line. An empty list posts an empty body.
    for (const auto& f : faults) text += f + "\n";
    post("/control/faults", text);
}

void RemoteService::reset() { post("/control/reset", ""); }

int RemoteService::count() { return std::stoi(get("/control/count")); }

int RemoteService::openSessions() { return std::stoi(get("/control/sessions")); }

int RemoteService::plainPort() { return std::stoi(get("/control/plain-port")); }

std::vector<Recorded> RemoteService::requests() {
    std::vector<Recorded> list;
    // Reads the count first and then fetches records 0 to n-1. Each record's X- headers fill the
    // Recorded fields, and the body fills the last one.
    const int n = count();
    for (int i = 0; i < n; ++i) {
        auto res = client(port_)->Get(("/control/request/" + std::to_string(i)).c_str());
        if (!res || res->status != 200) throw std::runtime_error("test service control: request record missing");
        list.push_back({res->get_header_value("X-Listener"), res->get_header_value("X-Method"),
                        res->get_header_value("X-Path"), res->get_header_value("X-Content-Type"), res->body});
    }
    return list;
}

const ServiceConfig& RemoteService::account() {
    // A single default-constructed config, shared by every caller.
    static const ServiceConfig defaults;
    return defaults;
}

Credential RemoteService::certificate(const std::string& id) const {
    // Loads the certificate from id.pem and its key from id.key in the service's directory.
    return Credential(loadCert(dir_.file(id + ".pem")), loadKey(dir_.file(id + ".key")));
}

std::string RemoteService::rootCerPath() { return std::string(OSTROVA_REMOTE_TEST_DIR) + "/root.cer"; }

std::string RemoteService::rootPemPath() { return std::string(OSTROVA_REMOTE_TEST_DIR) + "/root.pem"; }

bool RemoteService::rootTrusted() { return OSTROVA_REMOTE_TEST_ROOT_TRUSTED != 0; }

}  // namespace testkit::remote
