// The signingCertificateV2 attribute (RFC 5035) of our SHA-256 signatures.
// Written with ASN.1 types of our own: OpenSSL's ESS helper leaves out the
// hash algorithm, which our envelopes always carry (SHA-256, NULL parameters).
#pragma once

#include <openssl/x509.h>

#include <string>

namespace halvard::envelope {

// DER of the SigningCertificateV2 SEQUENCE for cert: one ESSCertIDv2 with the
// SHA-256 AlgorithmIdentifier, the SHA-256 of the certificate's DER and the
// issuer (as a directoryName) and serial; no policies. Empty on failure.
std::string buildSigningCertIdV2(X509* cert);

// The attribute (1.2.840.113549.1.9.16.2.47) with that SEQUENCE as its one
// value, or NULL on failure. The caller owns it.
X509_ATTRIBUTE* addSigningCertificateV2(X509* cert);

}  // namespace halvard::envelope
