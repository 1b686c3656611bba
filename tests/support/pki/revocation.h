// Revocation material of the test PKI kit: CRLs signed by any credential and
// OCSP responder certificates. Failures throw std::runtime_error, like the
// rest of the kit.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "pki_kit.h"

namespace testkit {

// One entry of a CRL's revoked list.
struct RevokedEntry {
    std::string serialHex;  // upper-case hexadecimal, as serialHex() gives it
    time_t revokedAt = 0;   // 0: an hour ago
    int reason = -1;        // CRL_REASON_* (6 certificateHold); -1: no reason code
};

struct CrlSpec {
    std::vector<RevokedEntry> revoked;
    time_t lastUpdate = 0;  // 0: an hour ago
    time_t nextUpdate = 0;  // 0: in a week
    bool withNextUpdate = true;
};

// The certificate's serial number in upper-case hexadecimal (the form of
// openssl's index files).
std::string serialHex(const Credential& cert);
RevokedEntry revokedEntry(const Credential& cert, time_t revokedAt = 0, int reason = -1);

// A CRL over issuer's subject name, signed (SHA-256) with issuer's key, as
// DER; pemFromCrlDer gives its PEM form.
std::string makeCrlDer(const Credential& issuer, const CrlSpec& spec = {});
std::string pemFromCrlDer(const std::string& der);

// A delegated OCSP responder certificate (OCSPSigning) issued by issuer.
Credential makeOcspResponder(const Credential& issuer, const std::string& commonName = "Ostrova Test OCSP");

}  // namespace testkit
