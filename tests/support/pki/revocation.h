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
// A fresh positive 16-byte serial number for CertSpec::serial, and its
// upper-case hexadecimal form (what serialHex gives for the certificate).
std::string newSerial();
std::string hexOfSerial(const std::string& serial);

// A CRL over issuer's subject name, signed (SHA-256) with issuer's key, as
// DER; pemFromCrlDer gives its PEM form.
std::string makeCrlDer(const Credential& issuer, const CrlSpec& spec = {});
std::string pemFromCrlDer(const std::string& der);

// A delegated OCSP responder certificate (OCSPSigning) issued by issuer.
Credential makeOcspResponder(const Credential& issuer, const std::string& commonName = "Ostrova Test OCSP");

// An OCSP response to a DER request, for the cases a real responder never
// produces. By default: successful, one single response for the request's
// first certificate identifier with the given status, the request's nonce
// echoed, signed with signer's key (signer's certificate included).
struct OcspReplySpec {
    int responseStatus = 0;  // OCSP_RESPONSE_STATUS_*; other than 0: no body
    bool withBasic = true;   // false: successful status without a response body
    int certStatus = 0;      // V_OCSP_CERTSTATUS_*
    time_t revokedAt = 0;    // for revoked; 0: an hour ago
    int reason = -1;         // OCSP_REVOKED_STATUS_*; -1: none
    bool echoNonce = true;
    std::string otherNonce;         // set: this nonce instead of the request's
    bool otherCertificate = false;  // answer for another serial number only
    long thisUpdateAge = 60;        // seconds before now; negative: in the future
    bool withNextUpdate = false;
    long nextUpdateAge = 0;  // with a next update: seconds before now; negative: in the future
};
std::string makeOcspResponseDer(const std::string& requestDer, const Credential& signer,
                                const OcspReplySpec& spec = {});

}  // namespace testkit
