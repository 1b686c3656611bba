#include "db/issuer_key.h"

#include <openssl/x509v3.h>

#include "cert/cert_record.h"

namespace halvard::rootdb {

std::string issuerKeyText(X509* cert) {
    static const char kHex[] = "0123456789ABCDEF";
    const ASN1_OCTET_STRING* id = X509_get0_authority_key_id(cert);
    std::string text;
    if (id == nullptr) return text;
    const unsigned char* bytes = ASN1_STRING_get0_data(id);
    int size = ASN1_STRING_length(id);
    for (int i = 0; i < size; ++i) {
        if (i > 0) text += ':';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

std::string issuerOneLineName(const X509* cert) {
    // The databases and caches hold names of at most 999 characters.
    std::string name = cert::oneLineName(X509_get_issuer_name(cert));
    if (name.size() > 999) name.resize(999);
    return name;
}

}  // namespace halvard::rootdb
