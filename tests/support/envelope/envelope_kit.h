// Envelope kit: PKCS#7 signed-data envelopes made with OpenSSL directly at
// test time (parallel signers, counter-signatures of any depth, hostile
// unsigned attributes), in DER, PEM and bare base64. See README.md here.
//
// Failures throw std::runtime_error, like the PKI kit.
#pragma once

#include <openssl/evp.h>
#include <openssl/pkcs7.h>

#include <string>
#include <vector>

#include "common/ossl.h"
#include "pki_kit.h"

namespace testkit::envelope {

struct EnvelopeSpec {
    std::string content;
    // Each becomes one signer info (the same credential twice gives two).
    std::vector<const Credential*> signers;
    // Signers whose certificate is left out of the envelope.
    std::vector<const Credential*> certificateLeftOut;
    bool detached = false;
    const EVP_MD* digest = EVP_sha256();
    // A signingTime attribute of this ASN.1 type (V_ASN1_UTCTIME, ...) with
    // this text, as it is, for every signer in place of the current time;
    // 0 keeps the current time.
    int signingTimeType = 0;
    std::string signingTimeText = "";
};

// Signed data with content type, signing time and message digest signed
// attributes for every signer.
halvard::PKCS7Ptr makeEnvelope(const EnvelopeSpec& spec);

// The signer infos of the envelope, in the order it holds them.
std::vector<PKCS7_SIGNER_INFO*> signerInfos(PKCS7* envelope);

// A counter-signature of target: a signer info by signer over target's
// signature value, with signing time and message digest signed attributes.
halvard::SignerInfoPtr counterSignature(const PKCS7_SIGNER_INFO* target, const Credential& signer,
                                        const EVP_MD* digest = EVP_sha256());

// Pushes a countersignature attribute carrying counter onto target's
// unsigned attributes. PKCS7_add_attribute would replace an existing one, so
// this is the only way to get two. A counter-signature is final once
// attached: attach its own counter-signatures to it first.
void attachCounterSignature(PKCS7_SIGNER_INFO* target, const PKCS7_SIGNER_INFO* counter);

// A chain of depth counter-signatures by signer on the envelope's first
// signer, each counter-signing the one before; the innermost also carries an
// unsigned attribute of padding bytes when padding is not 0. The signer's
// certificate goes into the envelope. Built innermost first, holding one
// level's encoding at a time, so deep chains around large attributes are
// cheap to make.
void attachCounterSignatureChain(PKCS7* envelope, const Credential& signer, int depth, size_t padding = 0);

// Pushes any attribute given as DER (an Attribute SEQUENCE) onto target's
// unsigned attributes, for hostile values.
void pushUnsignedAttribute(PKCS7_SIGNER_INFO* target, const std::string& attributeDer);

// Adds a certificate to the envelope's certificate set.
void addCertificate(PKCS7* envelope, const Credential& holder);

std::string der(PKCS7* envelope);
std::string pem(PKCS7* envelope);
// Base64 text in lines of 64 characters, without PEM framing.
std::string base64Text(const std::string& bytes);
halvard::PKCS7Ptr parse(const std::string& der);

}  // namespace testkit::envelope
