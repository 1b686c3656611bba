// Field readers behind fillCertRecord. Each returns the value as bytes, or
// "" when it is absent or malformed; the record's length rule (record_text.h)
// decides what is kept.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "cert/qc_statements.h"

namespace halvard::cert {

// The first attribute of that type, as the certificate encodes it; BMPString
// and UniversalString values converted to UTF-8.
std::string nameAttributeText(const X509_NAME* name, int nid);
// Upper-case hexadecimal, two digits a byte, no leading zero bytes; "0" for zero.
std::string serialText(X509* cert);

// The first certificate policy identifier: registered name or dotted OID.
std::string firstPolicyText(X509* cert);
// The first subject alternative name of a string kind shorter than 65 bytes
// (rfc822Name, dNSName, URI, or iPAddress as dotted or colon text).
std::string alternativeNameText(X509* cert);
// The dateOfBirth (1.3.6.1.5.5.7.9.1) of subjectDirectoryAttributes.
std::string dateOfBirthText(X509* cert);
// Applies the qcStatements extension, if any, to *fields.
void readQcStatements(X509* cert, QcFields* fields);

}  // namespace halvard::cert
