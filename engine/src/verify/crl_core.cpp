// CRL steps shared by both generations of the revocation check.
#include "verify/crl_core.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>

namespace halvard::verify {
namespace {

constexpr char kPemBegin[] = "-----BEGIN X509 CRL-----";
constexpr char kPemEnd[] = "-----END X509 CRL-----";

const void* find(const unsigned char* data, size_t size, const char* marker) {
    return memmem(data, size, marker, strlen(marker));
}

bool looksLikePem(const unsigned char* data, size_t size) {
    const void* begin = find(data, size, kPemBegin);
    const void* end = find(data, size, kPemEnd);
    return begin != nullptr && end != nullptr && begin < end;
}

}  // namespace

X509CrlPtr crlFromBytes(const unsigned char* data, size_t size, log::Family family, const char* label,
                        std::string* der) {
    der->clear();
    X509CrlPtr crl;
    if (looksLikePem(data, size)) {
        log::info(family, label, "download_crl():CRL formato PEM");
        BioPtr bio(BIO_new_mem_buf(data, static_cast<int>(size)));
        unsigned char* body = nullptr;
        long length = 0;
        // The first CRL block, as PEM_read_bio_X509_CRL would take it.
        if (bio && PEM_bytes_read_bio(&body, &length, nullptr, "X509 CRL", bio.get(), nullptr, nullptr) == 1) {
            const unsigned char* p = body;
            crl.reset(d2i_X509_CRL(nullptr, &p, length));
            if (crl) der->assign(reinterpret_cast<const char*>(body), static_cast<size_t>(p - body));
            OPENSSL_free(body);
        }
    } else {
        log::info(family, label, "download_crl():CRL formato DER");
        const unsigned char* p = data;
        crl.reset(d2i_X509_CRL(nullptr, &p, static_cast<long>(size)));
        if (crl) der->assign(reinterpret_cast<const char*>(data), static_cast<size_t>(p - data));
    }
    if (!crl) ERR_clear_error();
    return crl;
}

CrlVerdict judgeCrl(X509_CRL* crl, X509* issuer, log::Family family, const char* label) {
    EVP_PKEY* key = issuer != nullptr ? X509_get0_pubkey(issuer) : nullptr;
    if (key == nullptr) {
        log::error(family, label, "CRL_verify():getting the issuer's public key failed");
        ERR_clear_error();
        return CrlVerdict::noIssuerKey;
    }
    const int signature = X509_CRL_verify(crl, key);
    if (signature < 0) {
        char text[256] = "";
        ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
        ERR_clear_error();
        log::error(family, label, "%s", text);
        return CrlVerdict::verifyError;
    }
    if (signature == 0) {
        ERR_clear_error();
        log::debug(family, label, "CRL_verify():crl is invalid");
        return CrlVerdict::badSignature;
    }
    // Without a next-update time the CRL would never age in a cache.
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    if (next == nullptr) {
        log::debug(family, label, "CRL_verify():crl has no next update field");
        return CrlVerdict::noNextUpdate;
    }
    const int last = X509_cmp_time(X509_CRL_get0_lastUpdate(crl), nullptr);
    if (last == 0) {
        log::error(family, label, "CRL_verify():crl has an invalid last update field");
        return CrlVerdict::badLastUpdate;
    }
    if (last > 0) {
        log::debug(family, label, "CRL_verify():crl is not yet valid");
        return CrlVerdict::notYetValid;
    }
    const int expiry = X509_cmp_time(next, nullptr);
    if (expiry == 0) {
        log::error(family, label, "CRL_verify():crl has an invalid next update field");
        return CrlVerdict::badNextUpdate;
    }
    if (expiry < 0) {
        log::debug(family, label, "CRL_verify():crl has expired");
        return CrlVerdict::expired;
    }
    return CrlVerdict::usable;
}

X509_REVOKED* revokedEntryOf(X509_CRL* crl, X509* cert, log::Family family, const char* label) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
    int position = -1;
    for (int i = 0; i < sk_X509_REVOKED_num(revoked) && position < 0; ++i) {
        if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)), serial) == 0)
            position = i;
    }
    log::info(family, label, "CRL_validitycheck():valore di ritorno ricerca %d", position);
    return position < 0 ? nullptr : sk_X509_REVOKED_value(revoked, position);
}

long reasonCode(X509_REVOKED* entry) {
    Asn1EnumeratedPtr reason(
        static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr)));
    return reason ? ASN1_ENUMERATED_get(reason.get()) : 0;
}

void releaseCrl(X509CrlPtr& crl, log::Family family, const char* label) {
    log::debug(family, label, "CRL_validitycheck():Scarico la memoria");
    crl.reset();
    log::debug(family, label, "CRL_validitycheck():Memoria scaricata");
}

}  // namespace halvard::verify
