// The CRL address of a certificate: it keys the CRL cache and is what the
// revocation check downloads, so both take it from here.
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>

namespace halvard::rootdb {

// The first general name of the full name of the first distribution point
// of the CRL distribution points extension, when it is a URI. Any other kind
// of name, a relative name, a URI with a NUL byte or no extension: none.
std::optional<std::string> crlDistributionPointUrl(const X509* cert);

}  // namespace halvard::rootdb
