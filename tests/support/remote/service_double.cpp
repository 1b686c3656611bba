/*
 * Runs an in-process double of the remote-signing service. The constructor loads the build's test
 * root, creates an account CA with three signer certificates, optionally writes them to disk and
 * prepares a TLS server whose certificate comes from that root. start() binds a TLS listener and a
 * plain HTTP listener on loopback and serves each from its own thread. Every request outside the
 * control routes is recorded, then answered by method: GETs get a service description, and POSTs
 * are parsed as SOAP and routed by the first element in the Body. Named faults, read under mutex_
 * and replaceable through control routes, bend the replies at fixed points.
 */
#include "service_double.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "service_text.h"
#include "temp_dir.h"

namespace testkit::remote {

namespace {

// Compares only the element's local name, so a prefixed S:Body matches "Body". Returns the first
// matching direct child, and null for null input, so lookups can be chained without checks.
xmlNode* child(xmlNode* element, const char* name) {
    if (element == nullptr) return nullptr;
    for (xmlNode* c = element->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == name) return c;
    return nullptr;
}

xmlNode* firstElement(xmlNode* element) {
    if (element == nullptr) return nullptr;
    for (xmlNode* c = element->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// Gives the text of the element and its descendants joined together. A missing element gives "",
// which the identity check then compares with the configured user and password.
std::string textOf(xmlNode* element) {
    if (element == nullptr) return "";
    xmlChar* content = xmlNodeGetContent(element);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// The 3072-bit key of the third certificate is made once per build tree.
halvard::PKeyPtr largeKey() {
    // The key lives in the shared build test directory, so later starts load it instead of
    // generating another 3072-bit key.
    const std::string path = std::string(OSTROVA_REMOTE_TEST_DIR) + "/account-3072.key";
    if (fileExists(path)) return loadKey(path);
    halvard::PKeyPtr key = newRsaKey(3072);
    halvard::BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("test service: cannot write the 3072-bit key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    // Written aside and renamed, so a parallel start never reads half a key.
    const std::string temp = path + "." + std::to_string(getpid());
    writeFile(temp, std::string(data, static_cast<size_t>(size)));
    // Permissions are narrowed before the rename, so the final path never exists with the default
    // mode.
    chmod(temp.c_str(), 0600);
    rename(temp.c_str(), path.c_str());
    return key;
}

// All three certificates carry the same signer fields; the extra OU makes the second and third
// subjects differ from the first. The ids RS-0001 to RS-0003 are what the certificate list shows
// and what signop's certID must name.
std::vector<AccountCert> makeAccountCerts(const Credential& ca) {
    std::vector<AccountCert> certs;
    CertSpec first = signerSpec("Mario", "Rossi", "TINIT-RSSMRA80A01H501U");
    CertSpec second = signerSpec("Mario", "Rossi", "TINIT-RSSMRA80A01H501U");
    second.subject.push_back({"OU", "Second certificate"});
    CertSpec third = signerSpec("Mario", "Rossi", "TINIT-RSSMRA80A01H501U");
    third.subject.push_back({"OU", "3072-bit key"});
    certs.push_back({"RS-0001", ca.issue(first)});
    certs.push_back({"RS-0002", ca.issue(second, newRsaKey(2048))});
    certs.push_back({"RS-0003", ca.issue(third, largeKey())});
    return certs;
}

// PKCS#1 v1.5 over the DigestInfo of a raw digest, as the service signs.
std::string signDigest(EVP_PKEY* key, const std::string& digest) {
    // The digest length alone picks the hash: 20 bytes means SHA-1, 32 means SHA-256, and anything
    // else yields "". set_signature_md makes OpenSSL wrap the raw digest in the matching
    // DigestInfo before padding.
    const EVP_MD* md = digest.size() == 20 ? EVP_sha1() : digest.size() == 32 ? EVP_sha256() : nullptr;
    if (md == nullptr) return "";
    halvard::PKeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t length = 0;
    // The first sign call, with a null buffer, only reports the maximum signature length; the
    // second writes the signature and sets length to its real size.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(digest.data()),
                      digest.size()) != 1)
        return "";
    std::string signature(length, '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                      reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) != 1)
        return "";
    signature.resize(length);
    return signature;
}

void writeMaterial(const std::string& dir, const Credential& ca, const std::vector<AccountCert>& certs) {
    if (dir.empty()) return;
    ca.writeCertPem(dir + "/ca.pem");
    for (const auto& c : certs) {
        c.credential.writeCertPem(dir + "/" + c.id + ".pem");
        c.credential.writeKeyPem(dir + "/" + c.id + ".key");
    }
    // Copies the build's test root next to the account material, so root.cer can be picked up from
    // the same directory.
    writeFile(dir + "/root.cer", readFile(std::string(OSTROVA_REMOTE_TEST_DIR) + "/root.cer"));
}

// Names are separated by whitespace, and duplicates collapse in the set; an empty body clears
// every fault.
std::set<std::string> splitFaults(const std::string& text) {
    std::set<std::string> faults;
    std::istringstream in(text);
    std::string name;
    while (in >> name) faults.insert(name);
    return faults;
}

}  // namespace

// startFaults_ copies config_.faults after config_ has been moved in, which depends on config_
// being declared first. reset restores this copy.
ServiceDouble::ServiceDouble(ServiceConfig config) : config_(std::move(config)), startFaults_(config_.faults) {
    // With SIGPIPE ignored, writing to a client that closed its socket fails with an error instead
    // of ending the process.
    signal(SIGPIPE, SIG_IGN);
    const std::string rootDir = OSTROVA_REMOTE_TEST_DIR;
    root_ = Credential(loadCert(rootDir + "/root.pem"), loadKey(rootDir + "/root.key"));
    accountCa_ = makeRoot("Ostrova test remote-signing account CA");
    certs_ = makeAccountCerts(accountCa_);
    writeMaterial(config_.dir, accountCa_, certs_);
    // The TLS certificate is issued under the build's test root, so clients that trust root.cer
    // accept the listener.
    Credential server = makeServer(root_);
    tls_ = std::make_unique<httplib::SSLServer>(server.cert(), server.key());
    if (!tls_->is_valid()) throw std::runtime_error("test service: TLS set-up failed");
    routes();
}

ServiceDouble::~ServiceDouble() {
    // Both servers are stopped before joining; otherwise each listen loop keeps running and the
    // joins would block.
    tls_->stop();
    plain_.stop();
    if (tlsThread_.joinable()) tlsThread_.join();
    if (plainThread_.joinable()) plainThread_.join();
}

void ServiceDouble::start(int port) {
    // Port 0 lets the system choose and returns the chosen port. A failed bind to a given port
    // becomes -1, which the check below turns into an exception.
    port_ = port == 0 ? tls_->bind_to_any_port("127.0.0.1") : (tls_->bind_to_port("127.0.0.1", port) ? port : -1);
    plainPort_ = plain_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0 || plainPort_ <= 0) throw std::runtime_error("test service: cannot bind");
    tlsThread_ = std::thread([this] { tls_->listen_after_bind(); });
    plainThread_ = std::thread([this] { plain_.listen_after_bind(); });
    // is_running turns true only once listen_after_bind runs in its thread. This loop polls every
    // 5 ms and gives up after 30 seconds, so the port is not reported before both listeners serve.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!tls_->is_running() || !plain_.is_running()) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("test service: did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ServiceDouble::wait() {
    if (tlsThread_.joinable()) tlsThread_.join();
}

void ServiceDouble::record(const std::string& listener, const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both listener threads record, so this runs under mutex_; a missing Content-Type header gives
    // an empty string.
    records_.push_back({listener, req.method, req.path, req.get_header_value("Content-Type"), req.body});
}

bool ServiceDouble::fault(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // std::mutex is not recursive, so calling this while mutex_ is held would deadlock. That is
    // why createSession and closeSession read config_.faults directly.
    return config_.faults.count(name) != 0;
}

void ServiceDouble::routes() {
    httplib::Server& s = *tls_;
    // The control routes are registered before the catch-all patterns, so they match first. They
    // are never recorded and exist only on the TLS listener.
    s.Get("/control/count", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        res.set_content(std::to_string(records_.size()), "text/plain");
    });
    s.Get(R"(/control/request/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The index is zero-based: with a count of 3, request 3 gets 404 and no body.
        const size_t n = std::stoul(req.matches[1]);
        if (n >= records_.size()) {
            res.status = 404;
            return;
        }
        const Recorded& r = records_[n];
        res.set_header("X-Listener", r.listener);
        res.set_header("X-Method", r.method);
        res.set_header("X-Path", r.path);
        res.set_header("X-Content-Type", r.contentType);
        res.set_content(r.body, "application/octet-stream");
    });
    s.Get("/control/sessions", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        res.set_content(std::to_string(sessions_.size()), "text/plain");
    });
    s.Get("/control/plain-port", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(plainPort_), "text/plain");
    });
    s.Post("/control/faults", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the whole set rather than adding to it: posting "empty" drops any fault set
        // earlier.
        config_.faults = splitFaults(req.body);
        res.set_content("OK", "text/plain");
    });
    s.Post("/control/reset", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Restores the start-up faults, forgets records and sessions, and restarts session
        // numbering at 1.
        config_.faults = startFaults_;
        records_.clear();
        sessions_.clear();
        sessionCounter_ = 0;
        res.set_content("OK", "text/plain");
    });
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        record("https", req);
        serviceGet(req, res);
    });
    s.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        record("https", req);
        soap(req, res);
    });

    // The target of the redirect to http: whatever reaches it went in clear.
    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        record("http", req);
        // Answers every method with the service description, so a client that follows the redirect
        // gets a reply while the record shows the clear-text request.
        res.set_content(soap::getBody(), "text/xml");
    };
    plain_.Get(".*", plain);
    plain_.Post(".*", plain);
}

bool ServiceDouble::redirected(const httplib::Request& req, httplib::Response& res) {
    // redirect-http wins when both redirect faults are set. A 307 keeps the method and body, and
    // the original path is kept on the plain port.
    if (fault("redirect-http")) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(plainPort_) + req.path, 307);
        return true;
    }
    // Requests to /moved are exempt, so redirect-https causes exactly one hop instead of a loop.
    if (fault("redirect-https") && req.path != "/moved") {
        res.set_redirect("https://127.0.0.1:" + std::to_string(port_) + "/moved", 307);
        return true;
    }
    return false;
}

void ServiceDouble::serviceGet(const httplib::Request& req, httplib::Response& res) {
    if (redirected(req, res)) return;
    if (fault("get-empty")) {
        res.status = 200;
        return;
    }
    res.set_content(soap::getBody(), "text/xml");
}

void ServiceDouble::soap(const httplib::Request& req, httplib::Response& res) {
    if (redirected(req, res)) return;
    if (fault("http-500")) {
        res.status = 500;
        return res.set_content(soap::fault("Server error"), "text/xml");
    }
    // Answers 200 with an empty body before the request is parsed, so credentials are not checked.
    if (fault("empty")) {
        res.status = 200;
        return;
    }
    // Network access is off and parse messages are suppressed. An unparseable body yields a null
    // document, which leads to the Malformed request reply below.
    halvard::XmlDocPtr doc(xmlReadMemory(req.body.data(), static_cast<int>(req.body.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* body = child(doc ? xmlDocGetRootElement(doc.get()) : nullptr, "Body");
    xmlNode* operation = firstElement(body);
    if (operation == nullptr) {
        res.status = 500;
        return res.set_content(soap::fault("Malformed request"), "text/xml");
    }
    const std::string op = reinterpret_cast<const char*>(operation->name);
    xmlNode* request = child(operation, "request");
    // When there is a request wrapper, identity is taken from inside it; otherwise it is looked up
    // directly under the operation element.
    xmlNode* identity = child(request != nullptr ? request : operation, "identity");
    // A missing identity or field compares as "", so it fails unless the configured user or
    // password is empty.
    if (textOf(child(identity, "user")) != config_.user || textOf(child(identity, "userPWD")) != config_.password) {
        res.status = 500;
        return res.set_content(soap::fault("Authentication failed"), "text/xml");
    }
    xmlNode* sessionNode = child(operation, "session");
    const std::string session = textOf(sessionNode);
    std::string inner;
    // Dispatches on the operation's local name, and signop and signop2 share one handler. A
    // request without a request element gives an empty certID and empty data, and signop answers
    // those with KO.
    if (op == "certlistop")
        inner = certlistop();
    else if (op == "signop" || op == "signop2")
        inner = signop(op, textOf(child(request, "certID")), textOf(child(request, "dataToSign")), session,
                       sessionNode != nullptr);
    else if (op == "createSession")
        inner = createSession();
    else if (op == "closeSession")
        inner = closeSession(session);
    else {
        res.status = 500;
        return res.set_content(soap::fault("Unknown operation"), "text/xml");
    }

    // Faults are copied under the lock and the reply is built outside it, so a POST to
    // /control/faults during the reply cannot change the set being read.
    std::set<std::string> faults;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        faults = config_.faults;
    }
    res.set_content(soap::reply(op + "Response", inner, faults), "text/xml;charset=utf-8");
}

std::string ServiceDouble::certlistop() {
    std::string inner;
    for (size_t i = 0; i < certs_.size(); ++i) {
        std::string content = soap::base64(certs_[i].credential.certDer());
        // Index 1 is RS-0002: no-content leaves out its content element, and bad-content fills it
        // with base64 of plain text.
        if (i == 1 && fault("no-content")) content.clear();
        if (i == 1 && fault("bad-content")) content = soap::base64("not a certificate");
        inner += "<certlist>";
        if (!content.empty()) inner += "<content>" + content + "</content>";
        inner += "<id>" + certs_[i].id + "</id></certlist>";
    }
    // two-keys puts an extra key before the real one. no-key drops the PIN key, which is escaped
    // because it is configurable.
    if (fault("two-keys")) inner += "<key>00000000</key>";
    if (!fault("no-key")) inner += "<key>" + soap::escape(config_.pin) + "</key>";
    return inner;
}

std::string ServiceDouble::signop(const std::string& op, const std::string& certId, const std::string& data,
                                  const std::string& session, bool sessionGiven) {
    const std::string ko = "<status>KO</status>";
    // signop2 also needs a session element that names a session created and not yet closed; signop
    // ignores sessions.
    if (op == "signop2") {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!sessionGiven || sessions_.count(session) == 0) return ko;
    }
    const AccountCert* cert = nullptr;
    for (const auto& c : certs_)
        if (c.id == certId) cert = &c;
    const std::string digest = soap::unbase64(data);
    // An unknown certID gives KO, and so does a decoded digest that is not 20 or 32 bytes.
    // Undecodable base64 decodes to "", so it also fails here.
    if (cert == nullptr || (digest.size() != 20 && digest.size() != 32)) return ko;
    std::string toSign = digest;
    // Flipping the low bit of the last digest byte gives a well-formed signature that does not
    // verify against the digest that was sent.
    if (fault("wrong-signature")) toSign[toSign.size() - 1] ^= 0x01;
    std::string signature = signDigest(cert->credential.key(), toSign);
    if (signature.empty()) return ko;
    // Drops leading zero bytes, so whenever the first byte is zero the signature becomes shorter
    // than the key modulus.
    if (fault("strip-zero"))
        while (!signature.empty() && signature[0] == '\0') signature.erase(0, 1);
    if (fault("long-signdata")) signature.append(512, 'x');
    // status-ko is checked after signing, so the key is still used but the reply is a plain KO.
    if (fault("status-ko")) return ko;
    std::string signData = "<signData>" + soap::base64(signature) + "</signData>";
    // Later signData faults override earlier ones: bad-signdata wins over empty-signdata, which
    // wins over no-signdata.
    if (fault("no-signdata")) signData.clear();
    if (fault("empty-signdata")) signData = "<signData></signData>";
    if (fault("bad-signdata")) signData = "<signData>!!not base64!!</signData>";
    return signData + "<status>" + (fault("status-lower") ? "ok" : "OK") + "</status>";
}

std::string ServiceDouble::createSession() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Names take the form SESSION-<pid>-<n>, with n counting from 1 since start or the last reset;
    // for example, the second session of process 4242 is SESSION-4242-2.
    std::string session = "SESSION-" + std::to_string(getpid()) + "-" + std::to_string(++sessionCounter_);
    // session-markup prefixes characters that XML must escape. The set stores the raw name and the
    // reply carries the escaped one, so later calls match only if the client sends back the
    // decoded value.
    if (config_.faults.count("session-markup")) session = "S<&>'\"" + session;
    if (config_.faults.count("long-session")) session += std::string(600, 'S');
    sessions_.insert(session);
    return soap::escape(session);
}

std::string ServiceDouble::closeSession(const std::string& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool known = sessions_.erase(session) != 0;
    // With long-session the close reply is 600 characters instead of OK or KO: C for a known
    // session, K for an unknown one. A known session is erased either way.
    if (config_.faults.count("long-session")) return std::string(600, known ? 'C' : 'K');
    return known ? "OK" : "KO";
}

}  // namespace testkit::remote
