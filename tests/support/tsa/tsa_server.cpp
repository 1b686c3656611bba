/*
 * Runs the test authority program as a child process. The constructor writes the authority's
 * certificate and key into a temporary directory, turns TsaServerOptions into command-line
 * arguments and starts the program with its output going to a file there. It then polls that file
 * until the first line gives the port. url, lastAnswer and output later read that port and the
 * files in the same directory.
 */
#include "tsa_server.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testkit {

// The path comes from a macro that the build defines.
std::string tsaProgramPath() { return OSTROVA_TEST_TSA_PROGRAM; }

TsaServer::TsaServer(const Credential& tsa, const TsaServerOptions& options) {
    tsa.writeCertPem(dir_.file("tsa.pem"));
    tsa.writeKeyPem(dir_.file("tsa-key.pem"));
    std::vector<std::string> argv = {tsaProgramPath(),
                                     "--cert",
                                     dir_.file("tsa.pem"),
                                     "--key",
                                     dir_.file("tsa-key.pem"),
                                     "--precision",
                                     std::to_string(options.precision),
                                     "--status",
                                     options.status,
                                     "--record",
                                     dir_.file("last-answer.der")};
    // Adds one --policy per entry. The program replaces its default policy with these, and the
    // first becomes the default.
    for (const auto& p : options.policies) argv.insert(argv.end(), {"--policy", p});
    if (!options.time.empty()) argv.insert(argv.end(), {"--time", options.time});
    if (!options.user.empty()) argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
    if (options.noCert) argv.push_back("--no-cert");
    if (!options.forge.empty()) argv.insert(argv.end(), {"--forge", options.forge});
    // --error-from is passed only together with an error text, which is the only case where the
    // program uses it.
    if (!options.errorText.empty())
        argv.insert(argv.end(), {"--error-text", options.errorText, "--error-from", std::to_string(options.errorFrom)});
    process_ = std::make_unique<ChildProcess>(argv, dir_.file("output.txt"));

    // The program prints its port as the first line once it listens.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms for up to 30 s. A first line that is not a positive number, or a child
    // that has exited, ends the wait early, and every failure throws with the output so far.
    while (std::chrono::steady_clock::now() < end) {
        const std::string text = output();
        const size_t eol = text.find('\n');
        if (eol != std::string::npos) {
            port_ = std::atoi(text.substr(0, eol).c_str());
            if (port_ > 0) return;
            break;
        }
        if (!process_->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("test TSA did not start: " + output());
}

// The child is stopped before the temporary directory it writes into is removed.
TsaServer::~TsaServer() { process_.reset(); }

std::string TsaServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

std::string TsaServer::lastAnswer() const {
    // The program renames its file into place, so this reads either a whole answer or none.
    return fileExists(dir_.file("last-answer.der")) ? readFile(dir_.file("last-answer.der")) : "";
}

std::string TsaServer::output() const {
    return fileExists(dir_.file("output.txt")) ? readFile(dir_.file("output.txt")) : "";
}

}  // namespace testkit
