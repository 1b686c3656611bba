/*
 * Derives the two texts that key the trusted-root database and CRL caches: the authority key
 * identifier in colon-joined hex, and the issuer's one-line name.
 */
#include "db/issuer_key.h"

#include <openssl/x509v3.h>

#include "cert/cert_record.h"
#include "common/hex_text.h"

namespace halvard::rootdb {

std::string issuerKeyText(X509* cert) {
    const ASN1_OCTET_STRING* id = X509_get0_authority_key_id(cert);
    // No extension or no key identifier gives the empty key.
    if (id == nullptr) return std::string();
    return hexColonText(ASN1_STRING_get0_data(id), static_cast<size_t>(ASN1_STRING_length(id)));
}

std::string issuerOneLineName(const X509* cert) {
    // The databases and caches hold names of at most 999 characters.
    std::string name = cert::oneLineName(X509_get_issuer_name(cert));
    if (name.size() > 999) name.resize(999);
    return name;
}

}  // namespace halvard::rootdb
