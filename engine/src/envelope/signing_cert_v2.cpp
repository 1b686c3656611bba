// The SigningCertificateV2 attribute value and the ASN.1 templates it needs.
// libcrypto exports ESS_SIGNING_CERT_V2 and ESS_CERT_ID_V2 under those names
// already, so ours carry names of their own.
#include "envelope/signing_cert_v2.h"

#include <openssl/asn1t.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "common/ossl.h"

// Plain C types at global scope, as the ASN.1 macros expect (the library
// exports none of their names).
struct HalvardIssuerSerialV2 {
    // GeneralNames of the issuer; fillCertId puts in a single directoryName.
    STACK_OF(GENERAL_NAME) * issuer;
    // The certificate's serial number, copied by value.
    ASN1_INTEGER* serial;
};

// ESSCertIDv2: hash algorithm, hash of the whole certificate, and an optional issuer and serial.
struct HalvardCertIdV2 {
    X509_ALGOR* digestAlgo;
    ASN1_OCTET_STRING* hash;
    // Optional in the template, so HalvardCertIdV2_new leaves it NULL; fillCertId allocates it.
    HalvardIssuerSerialV2* issuer_serial;
};

// Provides the typed sk_HalvardCertIdV2_* functions used on cert_ids.
DEFINE_STACK_OF(HalvardCertIdV2)

struct HalvardSigningCertV2 {
    // Filled with a single ESSCertIDv2, that of the signer's certificate.
    STACK_OF(HalvardCertIdV2) * cert_ids;
    // Optional and never filled here, so it is left out of the DER.
    STACK_OF(POLICYINFO) * policy_info;
};

// Declares the new, free, i2d and d2i functions that the templates below implement.
DECLARE_ASN1_FUNCTIONS(HalvardIssuerSerialV2)
DECLARE_ASN1_FUNCTIONS(HalvardCertIdV2)
DECLARE_ASN1_FUNCTIONS(HalvardSigningCertV2)

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

ASN1_SEQUENCE(HalvardIssuerSerialV2) =
    {
        ASN1_SEQUENCE_OF(HalvardIssuerSerialV2, issuer, GENERAL_NAME),
        ASN1_SIMPLE(HalvardIssuerSerialV2, serial, ASN1_INTEGER),
} ASN1_SEQUENCE_END(HalvardIssuerSerialV2)

    // digestAlgo is written although RFC 5035 makes SHA-256 the default: readers
    // of our envelopes expect it.
    ASN1_SEQUENCE(HalvardCertIdV2) =
        {
            ASN1_SIMPLE(HalvardCertIdV2, digestAlgo, X509_ALGOR),
            ASN1_SIMPLE(HalvardCertIdV2, hash, ASN1_OCTET_STRING),
            ASN1_OPT(HalvardCertIdV2, issuer_serial, HalvardIssuerSerialV2),
} ASN1_SEQUENCE_END(HalvardCertIdV2)

            ASN1_SEQUENCE(HalvardSigningCertV2) =
                {
                    ASN1_SEQUENCE_OF(HalvardSigningCertV2, cert_ids, HalvardCertIdV2),
                    ASN1_SEQUENCE_OF_OPT(HalvardSigningCertV2, policy_info, POLICYINFO),
} ASN1_SEQUENCE_END(HalvardSigningCertV2)
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

                    IMPLEMENT_ASN1_FUNCTIONS(HalvardIssuerSerialV2) IMPLEMENT_ASN1_FUNCTIONS(HalvardCertIdV2)
                        IMPLEMENT_ASN1_FUNCTIONS(HalvardSigningCertV2)

                            namespace halvard::envelope {
    namespace {

    bool fillCertId(HalvardCertIdV2& id, X509* cert) {
        unsigned char hash[EVP_MAX_MD_SIZE];
        unsigned int hashLength = 0;
        // X509_digest hashes the certificate's whole DER encoding; with SHA-256 the result is 32
        // bytes.
        if (X509_digest(cert, EVP_sha256(), hash, &hashLength) != 1) return false;
        if (ASN1_OCTET_STRING_set(id.hash, hash, static_cast<int>(hashLength)) != 1) return false;
        // The algorithm is written with explicit NULL parameters.
        if (X509_ALGOR_set0(id.digestAlgo, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr) != 1) return false;

        // From here on id owns issuer_serial, so a later failure frees it together with id.
        id.issuer_serial = HalvardIssuerSerialV2_new();
        if (id.issuer_serial == nullptr) return false;
        GeneralNamePtr name(GENERAL_NAME_new());
        if (name == nullptr) return false;
        name->type = GEN_DIRNAME;
        name->d.directoryName = X509_NAME_dup(X509_get_issuer_name(cert));
        if (name->d.directoryName == nullptr) return false;
        // The issuer stack was created empty by HalvardIssuerSerialV2_new; the name is released
        // only once the push succeeds.
        if (sk_GENERAL_NAME_push(id.issuer_serial->issuer, name.get()) == 0) return false;
        name.release();
        ASN1_INTEGER* serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
        if (serial == nullptr) return false;
        // The INTEGER that new allocated is freed before the copy replaces it.
        ASN1_INTEGER_free(id.issuer_serial->serial);
        id.issuer_serial->serial = serial;
        return true;
    }

    }  // namespace

    std::string buildSigningCertIdV2(X509 * cert) {
        if (cert == nullptr) return {};
        SigningCertV2Ptr value(HalvardSigningCertV2_new());
        CertIdV2Ptr id(HalvardCertIdV2_new());
        // On failure, the smart pointers free the partly filled id and value.
        if (value == nullptr || id == nullptr || !fillCertId(*id, cert)) return {};
        if (sk_HalvardCertIdV2_push(value->cert_ids, id.get()) == 0) return {};
        // The id now belongs to value's cert_ids and is freed with it.
        id.release();

        unsigned char* der = nullptr;
        // Encodes SEQUENCE { SEQUENCE OF ESSCertIDv2 }; the policies field stays absent.
        int length = i2d_HalvardSigningCertV2(value.get(), &der);
        if (length <= 0) return {};
        std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
        OPENSSL_free(der);
        return bytes;
    }

    X509_ATTRIBUTE* addSigningCertificateV2(X509 * cert) {
        std::string der = buildSigningCertIdV2(cert);
        // An empty result means a NULL certificate or a failed build or encoding.
        if (der.empty()) return nullptr;
        Asn1StringPtr value(ASN1_STRING_new());
        // The string holds the whole DER. Created with type V_ASN1_SEQUENCE, the attribute writes
        // these bytes as its value.
        if (value == nullptr || ASN1_STRING_set(value.get(), der.data(), static_cast<int>(der.size())) != 1)
            return nullptr;
        // On success the attribute owns the value.
        X509_ATTRIBUTE* attribute =
            X509_ATTRIBUTE_create(NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, value.get());
        // The value is released only when the attribute took it; otherwise the smart pointer frees
        // it.
        if (attribute != nullptr) value.release();
        return attribute;
    }

}  // namespace halvard::envelope
