// ostrova_test_tsa: an RFC 3161 time-stamping authority for tests, on
// 127.0.0.1 only. Arguments in README.md; it prints the port it listens on
// as one line, then serves until SIGTERM or SIGINT.
#include <openssl/evp.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

#include "http_server.h"
#include "pki_kit.h"
#include "tsa_cert.h"
#include "tsa_responder.h"

namespace {

// Filled by parse from the command line. main only reads it afterwards, so the server handler
// threads share it without a lock.
struct Arguments {
    std::string cert;
    std::string key;
    std::string pkiDir;
    std::string user;
    std::string password;
    testkit::tsa::ResponderOptions responder;
    // Set by the first --policy, which then drops the responder's default list so that only the
    // policies given remain.
    bool policyGiven = false;
    std::string errorText;  // empty: every request gets a response
    long errorFrom = 1;     // first request (counting from 1) answered with errorText
    std::string record;     // non-empty: every answer's body written here, replacing the one before
};

// Prints the problem and the accepted options to stderr and exits with status 2, so parse and
// statusValue never get control back after calling it.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr
        << "ostrova_test_tsa: " << problem << "\n"
        << "usage: ostrova_test_tsa (--cert PEM --key PEM | --pki-dir DIR) [--policy OID]...\n"
        << "       [--precision 0-6] [--time SECONDS[.MICROS]] [--status N|granted|grantedWithMods|rejection|waiting]\n"
        << "       [--user NAME --password TEXT] [--no-cert] [--error-text TEXT [--error-from N]]\n"
        << "       [--forge " << testkit::tsa::forgeNames() << "] [--record FILE]\n";
    exit(2);
}

// Maps a status name to its PKIStatus number, or else reads a decimal number, so "waiting" and "3"
// both give 3. Text that stoi cannot read goes to usage.
int statusValue(const std::string& text) {
    if (text == "granted") return 0;
    if (text == "grantedWithMods") return 1;
    if (text == "rejection") return 2;
    if (text == "waiting") return 3;
    try {
        return std::stoi(text);
    } catch (...) {
        usage("bad status " + text);
    }
}

Arguments parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Returns the argument after name and moves i past it, so the loop does not read the value
        // as an option. An option at the end of the list goes to usage.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(name + " needs a value");
            return argv[++i];
        };
        if (name == "--cert") {
            a.cert = value();
        } else if (name == "--key") {
            a.key = value();
        } else if (name == "--pki-dir") {
            a.pkiDir = value();
        } else if (name == "--policy") {
            // Only the first --policy clears the defaults. For example, "--policy A --policy B"
            // leaves {A, B}, and A becomes the default policy.
            if (!a.policyGiven) a.responder.policies.clear();
            a.policyGiven = true;
            a.responder.policies.push_back(value());
        } else if (name == "--precision") {
            a.responder.precision = std::atoi(value().c_str());
            if (a.responder.precision < 0 || a.responder.precision > 6) usage("precision is 0 to 6");
        } else if (name == "--time") {
            // The text is split at the first dot and both parts are read with atol, so "100.250"
            // gives 100 seconds and 250 microseconds. With no dot, the micros stay 0.
            const std::string t = value();
            const size_t dot = t.find('.');
            a.responder.fixedSeconds = std::atol(t.substr(0, dot).c_str());
            if (dot != std::string::npos) a.responder.fixedMicros = std::atol(t.substr(dot + 1).c_str());
        } else if (name == "--status") {
            a.responder.status = statusValue(value());
        } else if (name == "--user") {
            a.user = value();
        } else if (name == "--password") {
            a.password = value();
        } else if (name == "--no-cert") {
            a.responder.includeCert = false;
        } else if (name == "--error-text") {
            a.errorText = value();
            if (a.errorText.empty()) usage("--error-text needs a text");
        } else if (name == "--error-from") {
            a.errorFrom = std::atol(value().c_str());
            if (a.errorFrom < 1) usage("--error-from counts from 1");
        } else if (name == "--forge") {
            const std::string mode = value();
            if (!testkit::tsa::forgeFromName(mode, &a.responder.forge)) usage("unknown forge mode " + mode);
        } else if (name == "--record") {
            a.record = value();
        } else {
            usage("unknown argument " + name);
        }
    }
    // A certificate and key pair or a PKI directory is required. When --pki-dir is given, main
    // mints new credentials and ignores --cert and --key.
    if (a.pkiDir.empty() && (a.cert.empty() || a.key.empty())) usage("give --cert and --key, or --pki-dir");
    // A user without a password, or a password without a user, is refused, because main builds the
    // expected Authorization header from both.
    if (a.user.empty() != a.password.empty()) usage("--user and --password go together");
    return a;
}

// A root and an authority under it, written where the caller can find them.
testkit::Credential mintPki(const std::string& dir) {
    mkdir(dir.c_str(), 0700);
    testkit::Credential root = testkit::makeRoot("Ostrova Test TSA Root");
    testkit::Credential tsa = testkit::makeTsa(root);
    // The files go to fixed names in dir, so a caller finds the root to verify tokens against at
    // dir/root.pem.
    root.writeCertPem(dir + "/root.pem");
    tsa.writeCertPem(dir + "/tsa.pem");
    tsa.writeKeyPem(dir + "/tsa-key.pem");
    return tsa;
}

std::string basicCredentials(const std::string& user, const std::string& password) {
    const std::string joined = user + ":" + password;
    // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes, plus a terminating
    // NUL. So "ab:c" (4 bytes) needs 8 + 1. n does not count the NUL, and the resize drops it.
    std::string encoded(4 * ((joined.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(joined.data()), static_cast<int>(joined.size()));
    encoded.resize(static_cast<size_t>(n));
    return "Basic " + encoded;
}

// Renamed into place, so that a reader never sees half an answer.
void recordAnswer(const std::string& path, const std::string& body) {
    // The body goes to path + ".part" first. Only a complete write and close renames it over path,
    // so after a failure path keeps the previous answer.
    const std::string staged = path + ".part";
    if (FILE* f = fopen(staged.c_str(), "wb")) {
        const bool written = fwrite(body.data(), 1, body.size(), f) == body.size();
        if (fclose(f) == 0 && written) rename(staged.c_str(), path.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse(argc, argv);
    // The server threads must not take the stop signals: main waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The signals are blocked before HttpServer starts any thread, so every thread inherits the
    // mask and SIGTERM and SIGINT stay pending for sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Uses either the given PEM files or a freshly minted root and authority written under
        // pkiDir.
        testkit::Credential tsa = args.pkiDir.empty()
                                      ? testkit::Credential(testkit::loadCert(args.cert), testkit::loadKey(args.key))
                                      : mintPki(args.pkiDir);
        testkit::tsa::Responder responder(tsa, args.responder);
        // Empty when no user is set, and empty turns the Authorization check off.
        const std::string expected = args.user.empty() ? "" : basicCredentials(args.user, args.password);
        // Counts requests that reach the error-text test. It is atomic because handlers run
        // concurrently on the server's threads.
        std::atomic<long> served{0};
        // Serializes recordAnswer, because concurrent answers would write the same .part file.
        std::mutex recording;

        testkit::HttpServer server;
        // Every POST path is served. The handler uses main's locals by reference, and they live
        // until server.stop() returns.
        server.routes().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
            // Credentials are checked before the content type, so a wrong credential gets 401
            // whatever the body is.
            if (!expected.empty() && request.get_header_value("Authorization") != expected) {
                response.status = 401;
                response.set_header("WWW-Authenticate", "Basic realm=\"tsa\"");
                return;
            }
            if (request.get_header_value("Content-Type") != "application/timestamp-query") {
                response.status = 415;
                return;
            }
            // Services answer account troubles with a bare text instead of a response.
            if (!args.errorText.empty() && ++served >= args.errorFrom) {
                response.set_content(args.errorText, "text/plain");
                return;
            }
            const std::string answer = responder.respond(request.body);
            if (!args.record.empty()) {
                std::lock_guard<std::mutex> lock(recording);
                recordAnswer(args.record, answer);
            }
            response.set_content(answer, "application/timestamp-reply");
        });
        server.start();
        // std::endl flushes, so a parent reading the output sees the port line as soon as the
        // server listens.
        std::cout << server.port() << std::endl;

        int signal = 0;
        // Returns once either stop signal arrives. The signal number is not used.
        sigwait(&stopSignals, &signal);
        server.stop();
    } catch (const std::exception& e) {
        // Failures in loading credentials, building the responder or starting the server end here
        // with status 1, which differs from usage's 2.
        std::cerr << "ostrova_test_tsa: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
