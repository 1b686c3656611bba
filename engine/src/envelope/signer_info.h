// Signer infos of ours: a new signer of an envelope, or a counter-signer,
// set up with the shared signed attributes (signed_attributes.h).
#pragma once

#include <openssl/pkcs7.h>

#include <string>

#include "common/ossl.h"
#include "envelope/signing_start.h"

namespace halvard::envelope {

// A new signer info of the envelope (which owns it) for signer, and its
// certificate in the envelope's certificates (again when it is there
// already). NULL on failure.
PKCS7_SIGNER_INFO* addSigner(PKCS7* envelope, const Signer& signer);

// A signer info of ours standing alone, to be inserted into an envelope:
// a counter-signer's has no contentType. Not yet signed.
SignerInfoPtr newSignerInfo(const Signer& signer, bool counterSignature);

// signingTime (now) and messageDigest, then the signature over the DER of
// the signed attributes, through the card or the service.
bool signWithDigest(PKCS7_SIGNER_INFO* signerInfo, const std::string& digestValue);
// The same with the digest of content in memory.
bool signWithDigestOf(PKCS7_SIGNER_INFO* signerInfo, const EVP_MD* digest, const unsigned char* content, size_t length);

// The DER of a signer info, as a countersignature attribute holds it.
std::string encodeSignerInfo(PKCS7_SIGNER_INFO* signerInfo);

}  // namespace halvard::envelope
