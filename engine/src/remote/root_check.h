// The installation's root certificate file "<root>/db/root.cer": checked
// against the built-in integrity value before every remote-signing request,
// and then the only trust of that request's TLS connection.
#pragma once

#include <string>

namespace halvard::remote {

// "<root>/db/root.cer" of the installation layout of the settings in use;
// "" when the library has none.
std::string rootCertPath();

// Reads the file once, compares the start of the base64 text of its SHA-256
// digest with the integrity value and hands the same bytes on as the trust of
// the request (PEM text in *caPem). False, with the info records of an
// altered file under label, when the file is missing, unreadable, altered or
// holds no certificate.
bool checkRootCert(const char* label, std::string* caPem);

}  // namespace halvard::remote
