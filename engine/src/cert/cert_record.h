// The certificate record: decoding one X.509 certificate into the caller's
// TOLM_CERT, and the certificate helpers the listing, verification,
// revocation and time-mark code share.
//
// Certificates come from envelopes under verification: everything here reads
// hostile bytes, bounds-checked, and never fails; a value that is missing,
// malformed or too long leaves its field at the cleared preset.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <string>

#include "halvard.h"

namespace halvard::cert {

// Clears all of *record and fills every certificate field (the check fields
// CertSignOk, CertValidOk, CertRootOk, CrlStatus, OcspStatus, NtpOk and
// NickName are left 0/empty for the callers to write).
void fillCertRecord(TOLM_CERT* record, X509* cert);

// 1 when notBefore <= at < notAfter (notBefore equal to the date is valid,
// notAfter equal to it is expired); 0 otherwise, and when a time cannot be
// compared. Callers log this check with the label "_X509_verify_date".
int certValidAt(X509* cert, time_t at);

// 1 when the certificate has a critical keyUsage of exactly nonRepudiation.
int isNonRepudiationOnly(X509* cert);

// The OCSP responder address (the first OCSP access description whose
// location is a URI, over every authorityInfoAccess extension), allocated
// with malloc (BASE_free); NULL when there is none.
char* x509OcspUri(X509* cert);

// The crypto library's one-line form of a name ("/C=IT/O=.../CN=..."),
// whole however long; "" when it cannot be made.
std::string oneLineName(const X509_NAME* name);

// Certificate time text: the GeneralizedTime form "YYYYMMDDHHMMSSZ" of an
// ASN.1 time (UTCTime widened to four-digit years); "" when it is no valid
// time.
std::string certTimeText(const ASN1_TIME* time);

// ISO 4217 numeric code of a three-letter alphabetic code (the 2010 list with
// its fund and special codes; case-sensitive); 0 when unknown.
int currencyNumericCode(const char* alpha);

}  // namespace halvard::cert
