/*
 * Serves a test-controlled double of the update service on HttpServer, with one GET handler
 * answering every path. Test code changes the reply map, the folder and the hold flag through
 * methods that take mutex_. The handler takes the same lock to record each request, wait while
 * held, check credentials and choose a reply. It picks a reply put at that exact path first, then
 * a file under the folder, and otherwise answers 404. The remaining functions build descriptions
 * and signed updater content from the build's test anchor.
 */
#include "update_server.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/posix/posix_file.h"
#include "rootdb_kit.h"

namespace testkit::update {

namespace {

std::string base64(const std::string& bytes) {
    // Sized for 4 characters per started group of 3 bytes, plus the NUL that EVP_EncodeBlock
    // writes and the resize removes. For example, 5 bytes give 8 characters.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string element(const char* name, const char* value) {
    // A null value gives "", so description leaves that element out.
    return value == nullptr ? std::string() : std::string("<") + name + ">" + value + "</" + name + ">";
}

}  // namespace

std::string basicAuthorization(const std::string& user, const std::string& password) {
    return "Basic " + base64(user + ":" + password);
}

UpdateServer::UpdateServer(const std::string& user, const std::string& password)
    : http_(std::make_unique<HttpServer>()) {
    serve(user, password);
}

UpdateServer::UpdateServer(const std::string& certPemPath, const std::string& keyPemPath, const std::string& user,
                           const std::string& password)
    : http_(std::make_unique<HttpServer>(certPemPath, keyPemPath)) {
    serve(user, password);
}

void UpdateServer::serve(const std::string& user, const std::string& password) {
    // Setting either part turns checking on, so a password alone expects the credentials of an
    // empty user name.
    if (!user.empty() || !password.empty()) expectedAuthorization_ = basicAuthorization(user, password);
    http_->routes().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string authorization = request.get_header_value("Authorization");
        Reply reply{404, "", ""};
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The request is recorded before the wait and before the credential check, so
            // requests() also lists refused requests and those still held.
            requests_.push_back({request.path, authorization});
            // Blocks while hold() is in force. release() wakes it, and the reply is chosen only
            // afterwards, from what has been put by then.
            released_.wait(lock, [this] { return !held_; });
            if (!expectedAuthorization_.empty() && authorization != expectedAuthorization_) {
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"ostrova\"");
                return;
            }
            auto found = replies_.find(request.path);
            if (found != replies_.end()) {
                reply = found->second;
            } else if (!folder_.empty() && request.path.find("..") == std::string::npos) {
                std::string bytes;
                if (platform::readRegularFile(folder_ + request.path, platform::kNoSizeCap, &bytes))
                    reply = Reply{200, bytes, ""};
            }
        }
        // The response is filled after the lock is released, from the copy held in reply.
        response.status = reply.status;
        if (!reply.location.empty()) response.set_header("Location", reply.location);
        response.set_content(reply.body, "application/octet-stream");
    });
    http_->start();
}

UpdateServer::~UpdateServer() {
    release();
    // release() runs first to wake held handlers so the server can stop. http_ is declared first
    // and would otherwise be destroyed last, after mutex_ and the maps its handlers use.
    http_.reset();  // its handlers end before the members they use
}

void UpdateServer::hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void UpdateServer::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
    }
    // Notifies after unlocking, and each waiter rechecks held_ under the lock.
    released_.notify_all();
}

void UpdateServer::put(const std::string& path, const Reply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = reply;
}

void UpdateServer::serveFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
}

std::vector<Request> UpdateServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void UpdateServer::forgetRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

std::string description(const char* main, const char* url, const char* dbVersion, const char* dbUrl,
                        const std::string& root) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + element("Main", main) + element("Url", url) +
           element("DBVersion", dbVersion) + element("DBUrl", dbUrl) + "</" + root + ">\n";
}

// An empty macro marks a build without the test anchor.
bool testAnchorAvailable() { return std::string(OSTROVA_UPDATE_TEST_DIR).size() > 0; }

std::string testAnchorFile(const std::string& name) {
    if (!testAnchorAvailable()) throw std::runtime_error("this build has no update test anchor");
    return std::string(OSTROVA_UPDATE_TEST_DIR) + "/" + name;
}

Credential testSigner() {
    return Credential(loadCert(testAnchorFile("signer.pem")), loadKey(testAnchorFile("signer.key")));
}

std::string updaterContent(const std::string& version, const std::string& program) {
    // Version "2.1" and program P give "Ostrova-Update-Version: 2.1\n" followed by P.
    return "Ostrova-Update-Version: " + version + "\n" + program;
}

std::string signUpdater(const std::string& program, const Credential& signer, const std::string& version) {
    return rootdb::signEnvelope(updaterContent(version, program), signer);
}

}  // namespace testkit::update
