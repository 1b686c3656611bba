// The older envelope getters: one question about one signer of a DER or BER
// envelope per call, and the export of its content. Each call reads the file
// once through the streaming reader (loadBinaryEnvelope), so envelopes of
// any size work in bounded memory and a file reads here as it reads in the
// verifier; a PEM or base64 file is no envelope here.
//
// The signers are the verifier's top-level signers, in its order, over
// either decoding (signer_ref.h). The certificate rule is the crypto
// library's signer list (PKCS7_get0_signers): each signer info's
// certificate by issuer and serial or key identifier, and no certificate
// for any index once one signer info has none. The verifier keeps its own
// per-signer answers.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <vector>

#include "common/ossl.h"
#include "envelope/envelope_loader.h"
#include "envelope/signer_ref.h"
#include "verify/revocation.h"

namespace halvard::legacy {

// One envelope as the getters read it, with its signer list.
class SignerEnvelope {
public:
    explicit SignerEnvelope(const char* path);

    // True when the file is a DER or BER envelope of any content type.
    bool loaded() const { return static_cast<bool>(envelope_); }
    const envelope::LoadedEnvelope& envelope() const { return envelope_; }

    // The content type's NID; -1 when nothing loaded.
    int contentType() const;
    // The signer infos of signed data; 0 for any other structure.
    int signerCount() const { return static_cast<int>(infos_.size()); }
    // None for an index outside the signer infos.
    envelope::SignerRef signerInfo(int index) const;
    // The signer list's certificate of index (it belongs to the envelope):
    // NULL outside the list, and for every index when a signer info of the
    // envelope has no certificate in it.
    X509* signerCert(int index) const;

private:
    envelope::LoadedEnvelope envelope_;
    std::vector<envelope::SignerRef> infos_;
    std::vector<X509*> signers_;  // one per signer info, or none at all
};

// PKCS7_getSignVerify: reads the whole content through the envelope's
// digest streams and runs the verifier's signature check with the signer
// list's certificate. 0 verified; 1 not verified (also every signer of a
// detached envelope); -1 no signer certificate; 13 no binary envelope.
int signatureStatus(const char* path, int index);

// The texts of the getters, malloc'd (released with BASE_free); NULL when
// the file, the signer, its certificate or the field is missing.
// The one-line subject name in 1000 bytes (at most 999 characters).
MallocTextPtr signerName(const char* path, int index);
// The signingTime attribute's text as carried (UTCTime or GeneralizedTime),
// at most 15 characters in 16 bytes. Read from the signer info itself: it
// needs no certificate. An attribute of any other type is none.
MallocTextPtr signingTime(const char* path, int index);
// The first 15 characters of the certificate's notAfter in 16 bytes.
MallocTextPtr signerEndDate(const char* path, int index);

// The older checks on the signer list's certificate: certificateCheck's
// code, or -1 without a certificate.
int signerCertificateCheck(const char* path, int index);
// ocspStatus and crlStatus against the root checkedRootOf gives: 5 when it
// gives none (no root, or a root that did not sign the certificate), -1
// without a certificate, else the check's code.
int signerOcspStatus(const char* path, int index);
// downloadFlag: 0 the cache, 1 a download stored in the cache; any other
// value reads no CRL at all (9).
int signerCrlStatus(const char* path, int index, int downloadFlag);

// The same answers about a certificate read from elsewhere (the older token
// layer's certificates). cert may be NULL: none, or -1.
MallocTextPtr certificateName(X509* cert);
MallocTextPtr certificateEndDate(X509* cert);
// function names the debug records.
int certificateOcspStatus(X509* cert, const char* function);
int certificateCrlStatus(X509* cert, verify::CrlSource source, const char* function);

// PKCS7_export_data: the content of the envelope at inPath, not verified,
// streamed into a temporary file in outPath's folder that replaces outPath
// only once every write succeeded. False, with no output and an older file
// of that name as it was, for an input that cannot be read, one without a
// content stream (detached, or no signed data), an output that cannot be
// made, and an output naming the input file (through any link).
bool exportContent(const char* inPath, const char* outPath);

}  // namespace halvard::legacy
