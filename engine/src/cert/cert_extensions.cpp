// Extension readers of the certificate record: key usage, policy,
// alternative name, date of birth, QC statements and the OCSP address.
#include <arpa/inet.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>

#include "cert/cert_fields.h"
#include "cert/cert_record.h"
#include "cert/der_sequence.h"
#include "common/ossl.h"

namespace halvard::cert {

namespace {

// Copies the raw bytes, embedded NULs included, so that later length and NUL rules can see them. A
// null string, a null data pointer or a length of zero or less gives "".
std::string bytesOf(const ASN1_STRING* s) {
    if (s == nullptr) return std::string();
    const unsigned char* data = ASN1_STRING_get0_data(s);
    int length = ASN1_STRING_length(s);
    if (data == nullptr || length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

// The raw value of the only extension of that type; null when absent or
// repeated.
const ASN1_OCTET_STRING* extensionValue(X509* cert, int nid, int* critical) {
    int index = X509_get_ext_by_NID(cert, nid, -1);
    // The second search starts just after the first hit, so finding another match means the
    // extension is repeated.
    if (index < 0 || X509_get_ext_by_NID(cert, nid, index) >= 0) return nullptr;
    X509_EXTENSION* ext = X509_get_ext(cert, index);
    // critical is written only when the extension is found and single, so callers must preset it.
    if (critical != nullptr) *critical = X509_EXTENSION_get_critical(ext);
    return X509_EXTENSION_get_data(ext);
}

std::string ipAddressText(const ASN1_OCTET_STRING* ip) {
    char text[INET6_ADDRSTRLEN] = "";
    int length = ASN1_STRING_length(ip);
    const unsigned char* data = ASN1_STRING_get0_data(ip);
    int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
    if (family == 0 || inet_ntop(family, data, text, sizeof text) == nullptr) return std::string();
    return text;
}

}  // namespace

int isNonRepudiationOnly(X509* cert) {
    if (cert == nullptr) return 0;
    int critical = 0;
    const ASN1_OCTET_STRING* value = extensionValue(cert, NID_key_usage, &critical);
    // An absent, repeated or non-critical keyUsage gives 0.
    if (value == nullptr || critical != 1) return 0;
    // A BIT STRING with only bit 1 (nonRepudiation) set, as DER writes it.
    static const unsigned char kOnly[] = {0x03, 0x02, 0x06, 0x40};
    // The extension's whole encoding, tag and length included, must equal these bytes, so any
    // other bit set or any longer encoding gives 0.
    return ASN1_STRING_length(value) == sizeof kOnly && memcmp(ASN1_STRING_get0_data(value), kOnly, sizeof kOnly) == 0
               ? 1
               : 0;
}

std::string firstPolicyText(X509* cert) {
    CertificatePoliciesPtr policies(
        static_cast<CERTIFICATEPOLICIES*>(X509_get_ext_d2i(cert, NID_certificate_policies, nullptr, nullptr)));
    // Absent or empty policies give "", and only the first POLICYINFO is read. The smart pointer
    // frees the decoded structure on every return.
    if (!policies || sk_POLICYINFO_num(policies.get()) < 1) return std::string();
    const ASN1_OBJECT* id = sk_POLICYINFO_value(policies.get(), 0)->policyid;
    if (id == nullptr) return std::string();
    // Calling with no buffer returns the length needed. The second call writes into a buffer one
    // byte larger, room for the NUL, and must report the same length. Then resize drops the NUL:
    // needed 10 gives a buffer of 11, resized to 10.
    int needed = OBJ_obj2txt(nullptr, 0, id, 0);
    if (needed <= 0) return std::string();
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    if (OBJ_obj2txt(text.data(), needed + 1, id, 0) != needed) return std::string();
    text.resize(static_cast<size_t>(needed));
    return text;
}

std::string alternativeNameText(X509* cert) {
    GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    // When the extension is absent, names is null and sk_GENERAL_NAME_num returns -1, so the loop
    // does not run.
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        int type = 0;
        const void* value = GENERAL_NAME_get0_value(name, &type);
        // The first iPAddress ends the search at once, even when its length is neither 4 nor 16
        // and its text comes out "".
        if (type == GEN_IPADD) return ipAddressText(static_cast<const ASN1_OCTET_STRING*>(value));
        // Directory names, otherName and other kinds are skipped.
        if (type != GEN_EMAIL && type != GEN_DNS && type != GEN_URI) continue;
        std::string text = bytesOf(static_cast<const ASN1_STRING*>(value));
        // Too long to be shown: the next one may do. A NUL inside is kept
        // here, so that the record's rule leaves the field empty.
        if (text.size() < 65) return text;
    }
    return std::string();
}

std::string dateOfBirthText(X509* cert) {
    // A repeated subjectDirectoryAttributes extension is treated as absent.
    const ASN1_OCTET_STRING* value = extensionValue(cert, NID_subject_directory_attributes, nullptr);
    if (value == nullptr) return std::string();
    Asn1SequencePtr attributes =
        decodeSequence(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)));
    // The OID is built in numeric form only (second argument 1); if it cannot be built, the result
    // is "".
    Asn1ObjectPtr dateOfBirth(OBJ_txt2obj("1.3.6.1.5.5.7.9.1", 1));
    if (!dateOfBirth) return std::string();
    for (int i = 0; i < elementCount(attributes.get()); ++i) {
        Asn1SequencePtr attribute = decodeSequence(elementAt(attributes.get(), i));
        // An attribute that is not a two-element sequence ends the whole search with "", not just
        // that entry.
        if (!attribute || elementCount(attribute.get()) != 2) return std::string();
        const ASN1_TYPE* type = elementAt(attribute.get(), 0);
        if (type->type != V_ASN1_OBJECT || OBJ_cmp(type->value.object, dateOfBirth.get()) != 0) continue;
        Asn1SequencePtr values = decodeSet(elementAt(attribute.get(), 1));
        // Only the first value in the attribute's set is read, and it must be a GeneralizedTime; a
        // UTCTime or any other type gives "".
        if (elementCount(values.get()) < 1) return std::string();
        const ASN1_TYPE* date = elementAt(values.get(), 0);
        if (date->type != V_ASN1_GENERALIZEDTIME) return std::string();
        // The time's bytes are returned without checking that they form a valid date; the record's
        // length rule decides whether they are kept.
        return bytesOf(date->value.generalizedtime);
    }
    return std::string();
}

void readQcStatements(X509* cert, QcFields* fields) {
    const ASN1_OCTET_STRING* value = extensionValue(cert, NID_qcStatements, nullptr);
    if (value == nullptr) return;
    // scanQcStatements gets the raw extension bytes. When the extension is absent or repeated,
    // *fields keeps whatever values it held.
    scanQcStatements(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)), fields);
}

char* x509OcspUri(X509* cert) {
    if (cert == nullptr) return nullptr;
    // Unlike the single-extension readers above, this walks every authorityInfoAccess extension;
    // each search resumes after the previous index.
    for (int index = X509_get_ext_by_NID(cert, NID_info_access, -1); index >= 0;
         index = X509_get_ext_by_NID(cert, NID_info_access, index)) {
        // If an extension does not decode, access is null, the inner loop runs zero times, and the
        // next extension is tried.
        InfoAccessPtr access(static_cast<AUTHORITY_INFO_ACCESS*>(X509V3_EXT_d2i(X509_get_ext(cert, index))));
        for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
            const ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(access.get(), i);
            // Descriptions with a method other than OCSP, with no location, or with a location
            // that is not a URI are skipped.
            if (OBJ_obj2nid(ad->method) != NID_ad_OCSP || ad->location == nullptr || ad->location->type != GEN_URI) {
                continue;
            }
            std::string uri = bytesOf(ad->location->d.uniformResourceIdentifier);
            // A NUL would make the address we contact differ from the one stated.
            if (uri.empty() || uri.find('\0') != std::string::npos) continue;
            char* copy = static_cast<char*>(malloc(uri.size() + 1));
            // A failed allocation returns null at once instead of trying later descriptions.
            if (copy == nullptr) return nullptr;
            memcpy(copy, uri.c_str(), uri.size() + 1);
            return copy;
        }
    }
    return nullptr;
}

}  // namespace halvard::cert
