/*
 * Builds what the revocation tests share: an HTTP peer that routes every GET and POST to handlers
 * set per path, a root credential made once per suite, and per test an engine started with its own
 * user folder and a traced network. Tests issue certificates under the root with certWith, run the
 * engine's check through check, and read its cached CRL back as DER with cachedCrl. SetUp's order
 * matters because the user folder must be set before the engine starts; TearDown undoes the three
 * steps in reverse.
 */
#include "revocation_fixture.h"

#include <openssl/x509.h>

#include <filesystem>

#include "db/crl_cache.h"
#include "verify/revocation.h"

namespace revtest {

HttpPeer::HttpPeer() {
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
        const Reply reply = answer(req.path, req.body);
        res.status = reply.status;
        // The status is always set, but a body only when there is one, so empty replies carry no
        // content type.
        if (!reply.body.empty()) res.set_content(reply.body, "application/octet-stream");
    };
    // The ".*" routes send every path to answer, so an unknown path is counted there and answered
    // with 404 there, not by the server.
    server_.routes().Get(".*", route);
    server_.routes().Post(".*", route);
    server_.start();
}

void HttpPeer::serve(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handlers_[path] = std::move(handler);
}

int HttpPeer::hits(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    // operator[] makes a zero entry for a path never requested, so such a path reads 0.
    return hits_[path];
}

Reply HttpPeer::answer(const std::string& path, const std::string& body) {
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The count is raised before the lookup, so requests to unserved paths count too.
        ++hits_[path];
        auto found = handlers_.find(path);
        if (found == handlers_.end()) return Reply{404, ""};
        // The handler is copied under the lock and called outside it, so a slow handler does not
        // block serve or hits.
        handler = found->second;
    }
    return handler(body);
}

testkit::Credential* RevocationTest::root_ = nullptr;

void RevocationTest::SetUpTestSuite() { root_ = new testkit::Credential(testkit::makeRoot("Ostrova Revocation CA")); }

void RevocationTest::TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
}

void RevocationTest::SetUp() {
    // The engine fixes the cache path from the user folder at its start.
    const std::string user = dir_.file("user");
    std::filesystem::create_directories(user + "/.Ostrova");
    // The engine reads the user folder at its start, so this must come before engine_ is made.
    userFolder_.emplace("USERPROFILE", user.c_str());
    testkit::pkcs11::writeTokenList(dir_.file("root"), {});
    engine_ = std::make_unique<testkit::pkcs11::StartedEngine>(dir_.file("root"));
    ASSERT_EQ(engine_->result(), TOLM_OK);
    // Started after the engine; it writes the trace.log that log() reads.
    network_.emplace(dir_.file("trace.log"));
}

void RevocationTest::TearDown() {
    network_.reset();
    engine_.reset();
    userFolder_.reset();
}

testkit::Credential RevocationTest::certWith(const std::string& crlUrl, const std::string& ocspUrl,
                                             const std::string& serial) {
    testkit::CertSpec spec;
    spec.serial = serial;
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", "Revocation Subject"}};
    spec.keyUsage = testkit::kNonRepudiation;
    if (!crlUrl.empty()) spec.crlUrls = {crlUrl};
    if (!ocspUrl.empty()) spec.ocspUrls = {ocspUrl};
    return root_->issue(spec);
}

TOLM_CERT RevocationTest::check(const testkit::Credential& cert, int64_t date,
                                const halvard::net::Transport& transport) {
    TOLM_CERT record{};
    // Non-zero values, so a status that checkRevocation leaves unset shows up as 12345 rather than
    // as 0.
    record.CrlStatus = 12345;
    record.OcspStatus = 12345;
    halvard::verify::checkRevocation(&record, cert.cert(), root_->cert(), transport, date);
    return record;
}

std::string RevocationTest::cachedCrl(const testkit::Credential& cert) {
    halvard::X509CrlPtr crl = halvard::cachedCrlOf(cert.cert());
    if (!crl) return "";
    unsigned char* der = nullptr;
    const int length = i2d_X509_CRL(crl.get(), &der);
    // A failing i2d_X509_CRL returns a negative length; this turns it into an empty string.
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

std::string RevocationTest::log() const { return testkit::readFile(dir_.file("trace.log")); }

}  // namespace revtest
