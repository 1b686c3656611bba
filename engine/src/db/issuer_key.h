// The two texts that key the trusted-root database and the CRL caches.
#pragma once

#include <openssl/x509.h>

#include <string>

namespace halvard::rootdb {

// The key identifier of the certificate's authority key identifier as
// upper-case hexadecimal bytes joined by ':' (0A:1B:FF); "" when the
// extension or its key identifier is missing.
std::string issuerKeyText(X509* cert);

// The crypto library's one-line text of the issuer name, cut to 999 characters.
std::string issuerOneLineName(const X509* cert);

}  // namespace halvard::rootdb
