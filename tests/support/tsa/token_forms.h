// Time-stamp tokens in chosen forms, made from a real token of the test
// authority and re-signed with the authority's key (token_forms.py, Python
// asn1crypto and cryptography), and the same script's independent reading
// of a ".tsr". Failures throw std::runtime_error.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pki_kit.h"

namespace testkit::tsa {

enum class Ess { v1, v2, v2Sha512, none };  // v2: SHA-256, hashAlgorithm left out
enum class EssIssuerSerial { right, wrong, absent };

struct TokenForm {
    // The certificate set in this order; empty: the authority's alone.
    std::vector<const Credential*> certificates;
    bool attributeCertificate = false;  // a v1 attribute certificate ([1]) after them
    bool otherCertificate = false;      // an "other" ([3]) entry after them
    std::string ocspResponse;           // DER; into crls as "other" (id-ri-ocsp-response)
    bool subjectKeyId = false;          // signer identified by key id (SignerInfo v3)
    Ess ess = Ess::v2;
    const Credential* essNames = nullptr;  // the certificate the ESS id hashes; nullptr: the authority's
    EssIssuerSerial essIssuerSerial = EssIssuerSerial::right;
    int version = 0;  // SignedData version; 0: what RFC 5652 asks (5 with "other" entries, else 3)
};

struct MadeToken {
    std::string token;     // the bare token, DER
    std::string response;  // a granted TimeStampResp around it, DER
};

// The TSTInfo of real (a DER token or TimeStampResp) signed again by
// authority's key, in the given form.
MadeToken makeToken(const std::string& real, const Credential& authority, const TokenForm& form);

// A "good" OCSP response about cert, signed by its issuer (OpenSSL's OCSP API).
std::string goodOcspResponse(const Credential& cert, const Credential& issuer);

// "-----BEGIN PKCS7-----" armour and plain base64 in 64-column lines.
std::string pemToken(const std::string& der);
std::string base64Text(const std::string& bytes);

// token_forms.py's reading of a ".tsr" file: form, status, version, gen_time
// (as carried), imprint_algorithm, imprint (hex), serial (decimal), nonce,
// signer (found, none), signer_subject (one line), signer_cn, signer_c,
// signer_o, ess (match, mismatch, none). Missing keys read as "".
class TokenReading {
public:
    explicit TokenReading(const std::string& path);
    std::string operator[](const std::string& key) const;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace testkit::tsa
