// CRLs and OCSP responder certificates for the test PKI kit.
#include "revocation.h"

#include <openssl/bn.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "kit_failure.h"

namespace testkit {
namespace {

// Encodes object with an OpenSSL i2d-style function, which allocates its own buffer when given a
// null output pointer. The bytes are copied into a string and the buffer is freed. A length of
// zero or less throws, with what as the message.
template <class T>
std::string derOf(const T* object, int (*encode)(const T*, unsigned char**), const char* what) {
    unsigned char* der = nullptr;
    const int length = encode(object, &der);
    if (length <= 0) failPkiKit(what);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// Allocates a new ASN1_TIME for t. Callers pass now plus or minus some seconds, so t may lie in
// the past or the future.
halvard::Asn1TimePtr timeAt(time_t t) {
    halvard::Asn1TimePtr time(ASN1_TIME_set(nullptr, t));
    if (!time) failPkiKit("ASN1_TIME_set");
    return time;
}

// Parses a hexadecimal serial through a BIGNUM into a fresh ASN1_INTEGER. BN_hex2bn returns 0 when
// it reads no hex digits, and that throws with the serial in the message.
halvard::Asn1IntegerPtr serialFromHex(const std::string& hex) {
    BIGNUM* raw = nullptr;
    if (BN_hex2bn(&raw, hex.c_str()) == 0) failPkiKit("serial " + hex);
    halvard::BigNumPtr bn(raw);
    halvard::Asn1IntegerPtr serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
    if (!serial) failPkiKit("BN_to_ASN1_INTEGER");
    return serial;
}

// Appends one revoked entry. now is passed in by makeCrlDer, so a default revocation date and a
// default lastUpdate both fall exactly one hour before the same instant.
void addEntry(X509_CRL* crl, const RevokedEntry& entry, time_t now) {
    halvard::X509RevokedPtr revoked(X509_REVOKED_new());
    if (!revoked) failPkiKit("X509_REVOKED_new");
    halvard::Asn1IntegerPtr serial = serialFromHex(entry.serialHex);
    halvard::Asn1TimePtr at = timeAt(entry.revokedAt != 0 ? entry.revokedAt : now - 3600);
    if (X509_REVOKED_set_serialNumber(revoked.get(), serial.get()) != 1 ||
        X509_REVOKED_set_revocationDate(revoked.get(), at.get()) != 1)
        failPkiKit("revoked entry");
    // A negative reason leaves the crlReason entry extension out. The add1 call encodes its own
    // copy of the enumerated value, so reason is still freed here.
    if (entry.reason >= 0) {
        halvard::Asn1EnumeratedPtr reason(ASN1_ENUMERATED_new());
        if (!reason || ASN1_ENUMERATED_set(reason.get(), entry.reason) != 1 ||
            X509_REVOKED_add1_ext_i2d(revoked.get(), NID_crl_reason, reason.get(), 0, 0) != 1)
            failPkiKit("reason code");
    }
    // X509_CRL_add0_revoked takes ownership only when it succeeds, so release comes after the
    // check. On failure failPkiKit throws and the smart pointer frees the entry.
    if (X509_CRL_add0_revoked(crl, revoked.get()) != 1) failPkiKit("X509_CRL_add0_revoked");
    revoked.release();
}

}  // namespace

// Converts the certificate's ASN1 serial to a BIGNUM and then to hex text. The string is built
// from that text before the OpenSSL buffer holding it is freed.
std::string serialHex(const Credential& cert) {
    halvard::BigNumPtr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.cert()), nullptr));
    if (!bn) failPkiKit("serial");
    halvard::CryptoTextPtr hex(BN_bn2hex(bn.get()));
    if (!hex) failPkiKit("BN_bn2hex");
    return hex.get();
}

std::string newSerial() {
    std::string serial(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(serial.data()), 16) != 1) failPkiKit("RAND_bytes");
    // Positive, and no leading zero byte, so the hexadecimal form is unique.
    serial[0] = static_cast<char>((serial[0] & 0x7F) | 0x10);
    // For example, a random first byte 0x85 becomes 0x15, 0x00 becomes 0x10 and 0xFF becomes 0x7F,
    // so the first byte always lies between 0x10 and 0x7F.
    return serial;
}

// Hex of the raw bytes. It agrees with serialHex for serials from newSerial because their first
// byte is neither zero nor sign-bearing, so the DER integer keeps all 16 bytes unchanged.
std::string hexOfSerial(const std::string& serial) { return der::toHex(serial); }

RevokedEntry revokedEntry(const Credential& cert, time_t revokedAt, int reason) {
    return RevokedEntry{serialHex(cert), revokedAt, reason};
}

std::string makeCrlDer(const Credential& issuer, const CrlSpec& spec) {
    halvard::X509CrlPtr crl(X509_CRL_new());
    if (!crl) failPkiKit("X509_CRL_new");
    const time_t now = time(nullptr);
    halvard::Asn1TimePtr last = timeAt(spec.lastUpdate != 0 ? spec.lastUpdate : now - 3600);
    // Version value 1 is an X.509 v2 CRL, the version that allows the per-entry reason extension.
    // The issuer name is copied from the issuer certificate's subject so that verifiers can match
    // the CRL to that certificate.
    if (X509_CRL_set_version(crl.get(), 1) != 1 ||
        X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.cert())) != 1 ||
        X509_CRL_set1_lastUpdate(crl.get(), last.get()) != 1)
        failPkiKit("CRL header");
    if (spec.withNextUpdate) {
        // 7 * 86400 is 604800 seconds, one week after now. With withNextUpdate false the field is
        // left out entirely.
        halvard::Asn1TimePtr next = timeAt(spec.nextUpdate != 0 ? spec.nextUpdate : now + 7 * 86400);
        if (X509_CRL_set1_nextUpdate(crl.get(), next.get()) != 1) failPkiKit("nextUpdate");
    }
    for (const auto& entry : spec.revoked) addEntry(crl.get(), entry, now);
    // Orders the revoked list before signing. The signature covers the encoded list, so any change
    // made after signing would invalidate it.
    X509_CRL_sort(crl.get());
    if (X509_CRL_sign(crl.get(), issuer.key(), EVP_sha256()) <= 0) failPkiKit("X509_CRL_sign");
    return derOf(crl.get(), i2d_X509_CRL, "i2d_X509_CRL");
}

std::string pemFromCrlDer(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // Parses the DER back into a CRL and rewrites it as PEM through a memory BIO. Malformed input
    // throws.
    halvard::X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
    if (!crl) failPkiKit("d2i_X509_CRL");
    halvard::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509_CRL(bio.get(), crl.get()) != 1) failPkiKit("PEM_write_bio_X509_CRL");
    char* data = nullptr;
    // BIO_get_mem_data returns the length and points data into the BIO's buffer, so the string
    // copies those bytes before the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

Credential makeOcspResponder(const Credential& issuer, const std::string& commonName) {
    CertSpec spec;
    // The subject uses a PrintableString country. The only key usage is digitalSignature, with
    // OCSPSigning as the extended usage.
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", commonName}};
    spec.keyUsage = kDigitalSignature;
    spec.extendedKeyUsage = {"OCSPSigning"};
    return issuer.issue(spec);
}

std::string makeOcspResponseDer(const std::string& requestDer, const Credential& signer, const OcspReplySpec& spec) {
    halvard::OcspResponsePtr response;
    // Any status other than successful, or withBasic false, produces a bare response with no body
    // and skips parsing the request. For example, status 0 with withBasic false yields a
    // successful response that carries nothing.
    if (spec.responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL || !spec.withBasic) {
        response.reset(OCSP_response_create(spec.responseStatus, nullptr));
    } else {
        const auto* p = reinterpret_cast<const unsigned char*>(requestDer.data());
        halvard::OcspRequestPtr request(d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(requestDer.size())));
        // Only the first single request is answered. A request with none throws.
        if (!request || OCSP_request_onereq_count(request.get()) < 1) failPkiKit("OCSP request");
        // The identifier is copied so that the serial change below alters only the answer, not the
        // parsed request that the nonce copy still reads.
        halvard::OcspCertIdPtr id(OCSP_CERTID_dup(OCSP_onereq_get0_id(OCSP_request_onereq_get0(request.get(), 0))));
        if (!id) failPkiKit("OCSP_CERTID_dup");
        if (spec.otherCertificate) {
            ASN1_INTEGER* serial = nullptr;
            // OCSP_id_get0_info hands back the copy's own serial field. Setting it to 4242
            // therefore rewrites the identifier in place, and the reply no longer names the
            // requested certificate.
            OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial, id.get());
            if (serial == nullptr || ASN1_INTEGER_set(serial, 4242) != 1) failPkiKit("other serial");
        }
        halvard::OcspBasicPtr basic(OCSP_BASICRESP_new());
        if (!basic) failPkiKit("OCSP_BASICRESP_new");
        const time_t now = time(nullptr);
        // Both ages are subtracted from one reading of now. The default thisUpdateAge of 60 gives
        // one minute ago, and an age of -300 gives five minutes in the future. nextUpdate is built
        // even when withNextUpdate leaves it out.
        halvard::Asn1TimePtr thisUpdate = timeAt(now - spec.thisUpdateAge);
        halvard::Asn1TimePtr nextUpdate = timeAt(now - spec.nextUpdateAge);
        halvard::Asn1TimePtr revokedAt = timeAt(spec.revokedAt != 0 ? spec.revokedAt : now - 3600);
        // The revocation time is passed only for the revoked status. spec.reason is passed through
        // unchanged.
        if (OCSP_basic_add1_status(basic.get(), id.get(), spec.certStatus, spec.reason,
                                   spec.certStatus == V_OCSP_CERTSTATUS_REVOKED ? revokedAt.get() : nullptr,
                                   thisUpdate.get(), spec.withNextUpdate ? nextUpdate.get() : nullptr) == nullptr)
            failPkiKit("OCSP_basic_add1_status");
        // A set otherNonce wins over echoNonce. With neither, the response carries no nonce.
        if (!spec.otherNonce.empty()) {
            auto* nonce = reinterpret_cast<unsigned char*>(const_cast<char*>(spec.otherNonce.data()));
            if (OCSP_basic_add1_nonce(basic.get(), nonce, static_cast<int>(spec.otherNonce.size())) != 1)
                failPkiKit("OCSP_basic_add1_nonce");
        } else if (spec.echoNonce && OCSP_copy_nonce(basic.get(), request.get()) != 1) {
            failPkiKit("OCSP_copy_nonce");
        }
        // Flags 0 keep the signer's certificate in the response and identify the responder by
        // name.
        if (OCSP_basic_sign(basic.get(), signer.cert(), signer.key(), EVP_sha256(), nullptr, 0) != 1)
            failPkiKit("OCSP_basic_sign");
        // The basic response is encoded into the outer response, so basic is still freed by its
        // own pointer.
        response.reset(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
    }
    // Both branches end here, so a failed OCSP_response_create in either branch throws.
    if (!response) failPkiKit("OCSP_response_create");
    return derOf(response.get(), i2d_OCSP_RESPONSE, "i2d_OCSP_RESPONSE");
}

}  // namespace testkit
