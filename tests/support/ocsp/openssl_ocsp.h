// `openssl ocsp` as the OCSP responder of a test: an index file of its own
// in a private folder, the issuer and the signing credential given, a port
// it picks itself (it listens on every interface; tests reach it on
// 127.0.0.1). It always echoes the nonce and answers only for the
// certificate identifiers asked about, for the certificates of its CA.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "pki_kit.h"
#include "temp_dir.h"

namespace testkit {

// One line of the responder's index: a serial number it knows. Certificates
// of its CA that are missing from the index are "unknown". The index holds
// serial numbers only, so the certificates can be issued once the
// responder's address is known.
struct OcspIndexEntry {
    std::string serialHex;  // upper-case hexadecimal (serialHex(), newSerial())
    bool revoked = false;
    time_t revokedAt = 0;  // 0: an hour ago
    std::string reason;    // as openssl writes it ("keyCompromise", "certificateHold"); "" none
};

struct OpensslOcspOptions {
    const Credential* ca = nullptr;      // the issuer it answers for
    const Credential* signer = nullptr;  // signs the responses (the CA itself or a delegated responder)
    std::vector<OcspIndexEntry> index;
    bool badSignature = false;  // -badsig: every response signature is corrupt
};

class OpensslOcsp {
public:
    explicit OpensslOcsp(const OpensslOcspOptions& options);
    ~OpensslOcsp();
    OpensslOcsp(const OpensslOcsp&) = delete;
    OpensslOcsp& operator=(const OpensslOcsp&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/": the address to put in certificates.
    std::string url() const;
    std::string output() const;

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testkit
