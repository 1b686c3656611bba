// A double of the update server, which exists nowhere here: on the net
// kit's HttpServer (http on 127.0.0.1), it serves what the test put at each
// path, asks for basic credentials when it has some, and records every
// request with its Authorization header. Also the build's update test anchor
// and signer (cmake/UpdateAnchor.cmake) and the signing of an updater.
// Failures throw std::runtime_error, like the other kits.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_server.h"
#include "pki_kit.h"

namespace testkit::update {

// What one path answers: a status, a body and, for a redirect, a Location.
struct Reply {
    int status = 200;
    std::string body;
    std::string location;
};

struct Request {
    std::string path;
    std::string authorization;  // "" when none was sent
};

class UpdateServer {
public:
    // With user and password set, a request without exactly these basic
    // credentials gets 401 and a Basic challenge.
    explicit UpdateServer(const std::string& user = "", const std::string& password = "");
    // The same over https, with a PEM certificate (chain) file and key file.
    UpdateServer(const std::string& certPemPath, const std::string& keyPemPath, const std::string& user,
                 const std::string& password);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    void put(const std::string& path, const Reply& reply);
    void put(const std::string& path, const std::string& body) { put(path, Reply{200, body, ""}); }
    // Paths not put are looked up as files under folder (no "..").
    void serveFolder(const std::string& folder);

    std::vector<Request> requests() const;
    void forgetRequests();

    // A slow server: from hold() until release(), every request is recorded
    // and then waits, and is answered with what is put at release, so a test
    // acts while the client is known to be mid-request.
    void hold();
    void release();

    int port() const { return http_->port(); }
    std::string url(const std::string& path) const { return http_->url(path); }

private:
    void serve(const std::string& user, const std::string& password);

    std::unique_ptr<HttpServer> http_;
    std::string expectedAuthorization_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::map<std::string, Reply> replies_;
    std::string folder_;
    std::vector<Request> requests_;
};

// The description the server publishes; a null pointer leaves the element out.
std::string description(const char* main, const char* url, const char* dbVersion, const char* dbUrl,
                        const std::string& root = "Aggiornamento");

// The basic Authorization header of user and password.
std::string basicAuthorization(const std::string& user, const std::string& password);

// The build's update test anchor and updater signer; a build with a real
// OSTROVA_UPDATE_ANCHOR has none (tests that need them skip).
bool testAnchorAvailable();
Credential testSigner();
// A file of that folder ("signer.pem", "signer.key", "anchor.pem").
std::string testAnchorFile(const std::string& name);

// The signed content of an updater: the manifest line naming version, then
// the program.
std::string updaterContent(const std::string& version, const std::string& program);
// A DER PKCS#7 signed-data envelope with that content attached, as the update
// server publishes an updater (`openssl cms -sign -binary -nodetach -outform DER`).
std::string signUpdater(const std::string& program, const Credential& signer, const std::string& version);

}  // namespace testkit::update
