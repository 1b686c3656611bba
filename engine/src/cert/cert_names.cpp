// Name and number texts of the certificate record.
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include "cert/cert_fields.h"
#include "cert/cert_record.h"
#include "common/ossl.h"

namespace halvard::cert {

std::string nameAttributeText(const X509_NAME* name, int nid) {
    if (name == nullptr) return std::string();
    // Starting from -1 finds the first entry with that NID; any later entries are ignored.
    int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return std::string();
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    if (value == nullptr) return std::string();
    int type = ASN1_STRING_type(value);
    // Only BMPString and UniversalString are converted. Every other string type, UTF8String and
    // T61String included, is returned as its stored bytes.
    if (type == V_ASN1_BMPSTRING || type == V_ASN1_UNIVERSALSTRING) {
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length < 0) return std::string();  // odd length or no code point
        // The library's buffer is copied and then released with OPENSSL_free.
        std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
        OPENSSL_free(utf8);
        return text;
    }
    const unsigned char* data = ASN1_STRING_get0_data(value);
    int length = ASN1_STRING_length(value);
    if (data == nullptr || length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

std::string oneLineName(const X509_NAME* name) {
    if (name == nullptr) return std::string();
    // Unbounded on purpose: with a fixed buffer X509_NAME_oneline silently
    // leaves out whole entries, and the result would name someone else.
    char* text = X509_NAME_oneline(name, nullptr, 0);
    if (text == nullptr) return std::string();
    std::string out(text);
    OPENSSL_free(text);
    return out;
}

std::string serialText(X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    if (serial == nullptr) return std::string();
    // The ASN.1 integer goes through a BIGNUM so that BN_bn2hex can produce the text; the smart
    // pointer frees it on every return.
    BigNumPtr value(ASN1_INTEGER_to_BN(serial, nullptr));
    if (!value) return std::string();
    char* hex = BN_bn2hex(value.get());
    if (hex == nullptr) return std::string();
    std::string out(hex);
    // BN_bn2hex allocates with the crypto library, so the text is copied and then freed with
    // OPENSSL_free.
    OPENSSL_free(hex);
    return out;
}

}  // namespace halvard::cert
