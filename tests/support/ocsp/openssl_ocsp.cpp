/*
 * Runs `openssl ocsp` as a child process on an index file written from the options, with the CA
 * certificate and the signer's certificate and key, all in its own temporary folder. Index lines
 * come from indexLine, with times taken from the current clock. After launch the constructor polls
 * the child's output for its ACCEPT line to learn the port, so url() holds a real port only once
 * construction has succeeded.
 */
#include "openssl_ocsp.h"

#include <chrono>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <thread>

namespace testkit {
namespace {

// The index's time form (UTCTime, as openssl ca writes it).
std::string indexTime(time_t t) {
    // tm_year counts from 1900, so % 100 keeps the last two digits of the year, and tm_mon + 1
    // turns the 0-based month into 1-based.
    struct tm parts {};
    gmtime_r(&t, &parts);
    char text[32];
    snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", parts.tm_year % 100, parts.tm_mon + 1, parts.tm_mday,
             parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// Six tab-separated fields: status V or R, expiry one year ahead, revocation time with optional
// reason, serial, the literal file name unknown, and a subject /CN= the serial. The revocation
// field stays empty for valid entries.
std::string indexLine(const OcspIndexEntry& entry) {
    const time_t now = time(nullptr);
    std::string revocation;
    if (entry.revoked) {
        revocation = indexTime(entry.revokedAt != 0 ? entry.revokedAt : now - 3600);
        if (!entry.reason.empty()) revocation += "," + entry.reason;
    }
    return std::string(entry.revoked ? "R" : "V") + "\t" + indexTime(now + 365 * 86400) + "\t" + revocation + "\t" +
           entry.serialHex + "\tunknown\t/CN=" + entry.serialHex + "\n";
}

}  // namespace

OpensslOcsp::OpensslOcsp(const OpensslOcspOptions& options) {
    // Both credentials are dereferenced below, so null ones are refused before any file is
    // written.
    if (options.ca == nullptr || options.signer == nullptr) throw std::invalid_argument("responder without CA");
    std::string index;
    for (const auto& entry : options.index) index += indexLine(entry);
    writeFile(dir_.file("index.txt"), index);
    options.ca->writeCertPem(dir_.file("ca.pem"));
    options.signer->writeCertPem(dir_.file("signer.pem"));
    options.signer->writeKeyPem(dir_.file("signer.key"));
    // -port 0 lets openssl pick the port; -ignore_err keeps it serving after a malformed request.
    std::vector<std::string> argv = {"openssl",    "ocsp",
                                     "-index",     dir_.file("index.txt"),
                                     "-CA",        dir_.file("ca.pem"),
                                     "-rsigner",   dir_.file("signer.pem"),
                                     "-rkey",      dir_.file("signer.key"),
                                     "-port",      "0",
                                     "-ignore_err"};
    if (options.badSignature) argv.push_back("-badsig");
    process_ = std::make_unique<ChildProcess>(argv, dir_.file("output.txt"));

    // It prints the port it took: "ACCEPT [::]:PORT PID=...".
    const std::regex accept(R"(ACCEPT \S*:(\d+) )");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms for up to 30 s and stops early if the child exits; port_ then stays 0,
    // which the check below turns into an error carrying the output.
    while (port_ == 0 && std::chrono::steady_clock::now() < end && process_->running()) {
        std::smatch match;
        const std::string text = output();
        // \S* is greedy, so the digits after the last colon are taken, and an address such as [::]
        // still yields the port.
        if (std::regex_search(text, match, accept))
            port_ = std::stoi(match[1]);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port_ == 0) throw std::runtime_error("openssl ocsp did not start: " + output());
}

OpensslOcsp::~OpensslOcsp() { process_.reset(); }

std::string OpensslOcsp::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::string OpensslOcsp::output() const { return readFile(dir_.file("output.txt")); }

}  // namespace testkit
