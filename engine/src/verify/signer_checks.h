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

#include "envelope/envelope_loader.h"
#include "envelope/signer_ref.h"
#include "halvard.h"
#include "net/fetch.h"

namespace halvard::verify {

// The first certificate of a PKCS#7 structure the signer info names by
// issuer and serial (envelope::namesCertificate); NULL when there is none.
// It belongs to the structure.
X509* findSignerCert(PKCS7* envelope, PKCS7_SIGNER_INFO* info);

// The signature check of a top-level signer (SignatureOk): true only when
// the signer verifies with cert against digested, the envelope's content
// stream (LoadedEnvelope::contentStream) read to its end, whose digest
// streams then hold the content digests. A CMS decoding is checked by the
// crypto library's CMS code, with its attribute rules (one messageDigest,
// one signingTime value, one signingCertificateV2 at most, ...) and every
// signature scheme it knows (RSASSA-PSS, ECDSA); the PKCS#7 decoding of a
// form CMS refuses by its PKCS#7 code.
bool signatureVerifies(BIO* digested, const envelope::LoadedEnvelope& envelope, envelope::SignerRef signer, X509* cert);

// The signature check of a counter-signer of parent: the digest of its own
// digest algorithm over the parent's signature value, against its
// messageDigest; its signature over its signed attributes as received (or
// over that digest when it has none), with RSASSA-PSS parameters applied.
// A PSS hash other than the digest algorithm, a mask generation other than
// MGF1, or a trailer other than 1 does not verify.
bool counterSignatureVerifies(envelope::SignerRef parent, CMS_SignerInfo* counter, X509* cert);

// Fills the check fields of one record (its Index, TopLevel, Position and
// ParentIndex stay as the walk wrote them; NtpOk is the caller's).
// parent: the signer a counter-signer signs, or none for a top-level
// signer, whose signature is checked against content, the stream chain the
// whole envelope content went through (extractContent).
void verifySignerRecord(const envelope::LoadedEnvelope& envelope, envelope::SignerRef parent, TOLM_SIGNER* record,
                        envelope::SignerRef info, BIO* content, const net::Transport& transport, int64_t date);

}  // namespace halvard::verify
