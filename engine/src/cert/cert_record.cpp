// fillCertRecord: one X.509 certificate into the caller's TOLM_CERT.
#include "cert/cert_record.h"

#include <cstring>

#include "cert/cert_fields.h"
#include "cert/qc_statements.h"
#include "cert/record_text.h"

namespace halvard::cert {

namespace {

// Longest value each kind of field keeps (the width leaves room for the NUL).
constexpr size_t kCommonNameMax = 127;
// Each limit is in bytes, one less than its field's width. A longer value is not cut: under the
// record's rule its field stays cleared. For example, a 70-byte organization name exceeds kNameMax
// (63), so OrgName stays empty.
constexpr size_t kNameMax = 63;
constexpr size_t kFiscalCodeMax = 19;
// The one-line names are built with no length limit, so a subject or issuer longer than 1279 bytes
// leaves the field empty instead of shortened.
constexpr size_t kOneLineMax = 1279;
// certTimeText's "YYYYMMDDHHMMSSZ" is exactly 15 bytes, so a valid time always fits.
constexpr size_t kTimeMax = 15;
// This matches alternativeNameText, which only returns names shorter than 65 bytes.
constexpr size_t kEmailMax = 64;
constexpr size_t kPolicyMax = 64;
constexpr size_t kSerialMax = 63;

}  // namespace

void fillCertRecord(TOLM_CERT* record, X509* cert) {
    if (record == nullptr) return;
    // Clearing the whole record first means every field not written below, including the check
    // fields, is zero or empty. A null certificate still leaves QcLimitAmount at -1.
    memset(record, 0, sizeof *record);
    record->QcLimitAmount = -1;
    if (cert == nullptr) return;

    // X509_get_version is zero-based: a v3 certificate stores 2, and that value is written as is.
    record->CertVersion = static_cast<int32_t>(X509_get_version(cert));
    record->NonRepudiationOnly = isNonRepudiationOnly(cert);

    const X509_NAME* subject = X509_get_subject_name(cert);
    keepText(record->Subject, oneLineName(subject), kOneLineMax);
    keepText(record->StateName, nameAttributeText(subject, NID_stateOrProvinceName), kNameMax);
    keepText(record->DomainComponentName, nameAttributeText(subject, NID_domainComponent), kNameMax);
    keepText(record->DnQualifier, nameAttributeText(subject, NID_dnQualifier), kNameMax);
    keepText(record->Title, nameAttributeText(subject, NID_title), kNameMax);
    keepText(record->CommonName, nameAttributeText(subject, NID_commonName), kCommonNameMax);
    keepText(record->CountryName, nameAttributeText(subject, NID_countryName), kNameMax);
    keepText(record->GivenName, nameAttributeText(subject, NID_givenName), kNameMax);
    keepText(record->SurName, nameAttributeText(subject, NID_surname), kNameMax);
    keepText(record->OrgName, nameAttributeText(subject, NID_organizationName), kNameMax);
    keepText(record->OrgUnitName, nameAttributeText(subject, NID_organizationalUnitName), kNameMax);
    keepText(record->LocalityName, nameAttributeText(subject, NID_localityName), kNameMax);
    keepText(record->Pseudonym, nameAttributeText(subject, NID_pseudonym), kNameMax);
    // FiscalCode comes from the subject's serialNumber attribute, not from the certificate serial
    // written below.
    keepText(record->FiscalCode, nameAttributeText(subject, NID_serialNumber), kFiscalCodeMax);

    keepText(record->NotAfter, certTimeText(X509_get0_notAfter(cert)), kTimeMax);
    keepText(record->NotBefore, certTimeText(X509_get0_notBefore(cert)), kTimeMax);
    keepText(record->SerialNumber, serialText(cert), kSerialMax);

    const X509_NAME* issuer = X509_get_issuer_name(cert);
    keepText(record->Issuer, oneLineName(issuer), kOneLineMax);
    // CACommonName is the issuer's common name, with the same 127-byte limit as the subject's.
    keepText(record->CACommonName, nameAttributeText(issuer, NID_commonName), kCommonNameMax);

    QcFields qc;
    // The qc fields are copied one by one. When the extension is absent, each keeps the value
    // QcFields starts with, QcLimitAmount included.
    readQcStatements(cert, &qc);
    record->QcCompliance = qc.compliance;
    record->QcLimitCurrency = qc.limitCurrency;
    record->QcLimitAmount = qc.limitAmount;
    record->QcLimitExponent = qc.limitExponent;
    record->QcRetentionPeriod = qc.retentionPeriod;
    record->QcSSCD = qc.sscd;

    keepText(record->PolicyID, firstPolicyText(cert), kPolicyMax);
    // The date of birth is raw GeneralizedTime bytes, so one with fractional seconds is longer
    // than 15 bytes and leaves the field empty.
    keepText(record->DateOfBirth, dateOfBirthText(cert), kTimeMax);
    // Email takes the first accepted alternative name of any kind, so it may hold a DNS name, a
    // URI or an IP address text.
    keepText(record->Email, alternativeNameText(cert), kEmailMax);
}

}  // namespace halvard::cert
