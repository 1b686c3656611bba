// The older token layer's certificate and data objects: loads on the held
// session (after P11_login), and the readers and their certificate lookup by
// index, each on a session of its own without login that it closes before
// it returns (the held session and currentKey stay as they are).
#pragma once

#include <optional>
#include <string>

#include "common/ossl.h"

namespace halvard::token::legacy {

// The most certificate objects the readers count.
constexpr size_t kMaxCertificates = 100;

// P11_LoadCert: the PEM certificate beside the kind's first private key
// that has no certificate yet. 0, 5, 14 (no such key, unknown kind, an
// undecodable text, refused).
int loadCertificate(int kind, const char* pem);
// P11_LoadCert_v2: under the caller's identifier (also its label), read
// back through a private file in "<user folder>/.wq". 0, 5, 14 (a
// certificate of that identifier already there, no folder or file).
int loadCertificateById(const char* id, const char* pem);
// P11_LoadCert_v3: under id with the label "External CA" and a placeholder
// subject and issuer. 0, 5, 14.
int loadExternalCaCertificate(const char* id, const char* pem);
// P11_LoadData: a data object "PDATA" under the kind's first identifier
// that a private key and a data object do not both carry. 0, 5, 15.
int loadData(int kind, const unsigned char* data, long length);

// The PKCS#7 loads: the envelope's one certificate through the loads
// above (_v3 under the external CA's identifier). 5, 14, or the load's code.
int loadPkcs7Certificate(int kind, const char* pkcs7Pem);
int loadPkcs7CertificateById(const char* id, const char* pkcs7Pem);
int loadPkcs7ExternalCaCertificate(const char* pkcs7Pem);

// P11_CertNum: the certificate objects seen on the slot at slotIndex, at
// most kMaxCertificates; -1 not initialised, slot not resolved or no
// session; 0 when the search fails.
int certificateCount(int slotIndex);
// CKA_ID of the certificate object at index; none on any failure.
std::optional<std::string> certificateId(int slotIndex, int index);
// CKA_VALUE of that same object as a certificate; none on any failure.
X509Ptr certificateAt(int slotIndex, int index);

}  // namespace halvard::token::legacy
