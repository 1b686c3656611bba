// The checks of one signer or counter-signer record: its signature, its
// certificate in the envelope, the certificate's issuer root in the trusted
// root database, its validity at the verification date and its revocation
// status.
//
// The library knows one-level chains only: a root of the database must have
// issued the signer's certificate directly.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>

#include "common/ossl.h"
#include "halvard.h"
#include "net/fetch.h"

namespace halvard::verify {

// The first certificate of the envelope whose issuer name and serial number
// equal the signer info's (name by the crypto library's name order, serial
// by value); NULL when there is none. It belongs to the envelope.
X509* findSignerCert(PKCS7* envelope, PKCS7_SIGNER_INFO* info);

// A digest stream for the signer info's digest algorithm, looked up by name
// in the crypto library's digest table. An unknown algorithm goes to the
// error queue as an unknown digest type and gives NULL.
BioPtr setupDigestBio(PKCS7_SIGNER_INFO* info);

// The signature check of a top-level signer (SignatureOk): true only when
// the signer info verifies with cert against digested, a content stream
// (LoadedEnvelope::contentStream) read to its end, whose digest streams
// then hold the content digests. A signature the crypto library's PKCS#7
// code cannot check (RSASSA-PSS) does not verify.
bool signatureVerifies(BIO* digested, PKCS7* envelope, PKCS7_SIGNER_INFO* info, X509* cert);

// Fills the check fields of one record (its Index, TopLevel, Position and
// ParentIndex stay as the walk wrote them; NtpOk is the caller's).
// parent: the signer info a counter-signer signs, or NULL for a top-level
// signer, whose signature is checked against content, the stream chain the
// whole envelope content went through (extractContent).
void verifySignerRecord(PKCS7_SIGNER_INFO* parent, PKCS7* envelope, TOLM_SIGNER* record,
                        PKCS7_SIGNER_INFO* info, BIO* content, const net::Transport& transport, int64_t date);

}  // namespace halvard::verify
