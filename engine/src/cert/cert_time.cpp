// Certificate time text and the validity-date rule.
#include <openssl/asn1.h>

#include "cert/cert_record.h"
#include "common/ossl.h"

namespace halvard::cert {

std::string certTimeText(const ASN1_TIME* time) {
    if (time == nullptr || ASN1_TIME_check(time) != 1) return std::string();
    // Re-encoding also widens UTCTime's two-digit year (50..99 -> 19xx).
    Asn1GeneralizedTimePtr general(ASN1_TIME_to_generalizedtime(time, nullptr));
    if (!general) return std::string();
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(general.get())),
                       static_cast<size_t>(ASN1_STRING_length(general.get())));
}

int certValidAt(X509* cert, time_t at) {
    if (cert == nullptr) return 0;
    // X509_cmp_time: -1 when the certificate time is earlier than or equal to
    // the date, 1 when later, 0 when it cannot be compared.
    const ASN1_TIME* notBefore = X509_get0_notBefore(cert);
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
    if (notBefore == nullptr || notAfter == nullptr) return 0;
    return X509_cmp_time(notBefore, &at) == -1 && X509_cmp_time(notAfter, &at) == 1 ? 1 : 0;
}

}  // namespace halvard::cert
