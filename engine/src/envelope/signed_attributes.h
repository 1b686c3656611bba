// The signed attributes every signature of ours carries, shared by the
// signing exports (attached, parallel, counter and large-file signing):
// contentType (not in a counter-signature), signingTime, messageDigest and,
// with SHA-256, signingCertificateV2; and the signature algorithm
// sha1WithRSAEncryption or sha256WithRSAEncryption with NULL parameters.
#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>

#include "common/ossl.h"

namespace halvard::envelope {

// Appends attribute at the end of *stack (created when NULL). Never replaces
// an attribute of the same type: a second countersignature goes beside the
// first.
bool appendAttribute(STACK_OF(X509_ATTRIBUTE) * *stack, X509AttributePtr attribute);

// The set-up shared by every signer info we make: contentType id-data unless
// it is a counter-signature, signingCertificateV2 of cert with SHA-256, and
// the signature algorithm of the digest.
bool setupSignerInfo(PKCS7_SIGNER_INFO* signer, X509* cert, const EVP_MD* digest, bool counterSignature);

// signingTime, the computer clock now.
bool addSigningTimeNow(PKCS7_SIGNER_INFO* signer);
// messageDigest with the given digest value.
bool addMessageDigest(PKCS7_SIGNER_INFO* signer, const std::string& digest);

}  // namespace halvard::envelope
