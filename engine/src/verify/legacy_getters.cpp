// The older envelope getters over the streaming reader, the verifier's
// signature check and content extraction, and the older checks.
#include "verify/legacy_getters.h"

#include <openssl/err.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "common/output_file.h"
#include "envelope/content_extract.h"
#include "log/log.h"
#include "verify/legacy_checks.h"
#include "verify/signer_checks.h"

namespace halvard::legacy {
namespace {

// A new zeroed text of capacity bytes.
MallocTextPtr newText(size_t capacity) { return MallocTextPtr(static_cast<char*>(calloc(capacity, 1))); }

// At most 15 characters of an ASN.1 string, as carried, in 16 bytes.
MallocTextPtr first15(const ASN1_STRING* text) {
    // None for a missing string or one without data, so a caller gets no text at all rather than
    // an empty one.
    if (text == nullptr || ASN1_STRING_get0_data(text) == nullptr) return nullptr;
    MallocTextPtr out = newText(16);
    if (!out) return nullptr;
    const int length = ASN1_STRING_length(text);
    // Copies min(length, 15) bytes and treats a negative length as 0; calloc's zeroes after them
    // end the text. For example, a 17-character time copies 15 bytes, and byte 15 stays zero.
    memcpy(out.get(), ASN1_STRING_get0_data(text), static_cast<size_t>(length < 15 ? (length > 0 ? length : 0) : 15));
    return out;
}

// The certificate the three checks ask about, with their load records.
X509* loadedCert(const SignerEnvelope& envelope, int index, const char* function) {
    X509* cert = envelope.signerCert(index);
    log::engineDebug("%s():Caricato Certificato...", function);
    if (cert == nullptr) log::engineDebug("%s():Certificato nullo", function);
    return cert;
}

// The check runs only with the root that checkedRootOf found. A missing certificate gives -1 and
// no signing root gives 5, both before the check starts, so neither OCSP nor CRL is tried for a
// certificate no root vouches for.
template <class Check>
int againstCheckedRoot(X509* cert, const char* function, Check check) {
    if (cert == nullptr) return kLegacyError;
    X509Ptr root = checkedRootOf(cert);
    if (!root) {
        log::engineDebug("%s():Root non valida", function);
        return kLegacyNoRoot;
    }
    return check(cert, root.get());
}

}  // namespace

// Reads the file once. infos_ lists the top-level signers, and each is matched to a certificate
// among the envelope's own certificates.
SignerEnvelope::SignerEnvelope(const char* path)
    : envelope_(envelope::loadBinaryEnvelope(path)), infos_(envelope::topLevelSigners(envelope_)) {
    for (envelope::SignerRef info : infos_) {
        X509* cert = envelope::findCertificate(envelope_.certificates(), info);
        // All or nothing, as the crypto library's signer list.
        if (cert == nullptr) {
            // Only signers_ is emptied; infos_ stays, so signerInfo and signingTime still answer
            // for every index while signerCert answers NULL.
            signers_.clear();
            return;
        }
        signers_.push_back(cert);
    }
}

int SignerEnvelope::contentType() const { return loaded() ? envelope_.contentType() : -1; }

envelope::SignerRef SignerEnvelope::signerInfo(int index) const {
    // An index of -1 or of signerCount() gives the empty reference.
    return index >= 0 && index < signerCount() ? infos_[static_cast<size_t>(index)] : envelope::SignerRef();
}

X509* SignerEnvelope::signerCert(int index) const {
    // Bounded by signers_, not infos_, because signers_ can be empty while infos_ is not.
    return index >= 0 && static_cast<size_t>(index) < signers_.size() ? signers_[static_cast<size_t>(index)] : nullptr;
}

int signatureStatus(const char* path, int index) {
    log::engineInfo("PKCS7_getSignVerify():Inizio Controllo firma");
    const SignerEnvelope envelope(path);
    if (!envelope.loaded()) return kLegacyNoBinaryEnvelope;
    X509* cert = envelope.signerCert(index);
    if (cert == nullptr) return kLegacyError;
    BioPtr content = envelope.envelope().contentStream();
    bool written = false;
    // -1 stands where exportContent passes an output descriptor: the content is only read, so that
    // every byte passes through the digest streams before the signature is checked.
    const bool digested = content && envelope::extractContent(content.get(), -1, &written);
    // A read that fails counts as a signature not verified (1), not as -1.
    const bool verified =
        digested && verify::signatureVerifies(content.get(), envelope.envelope(), envelope.signerInfo(index), cert);
    // Drops the errors the read or the check left, so they do not reach later library calls.
    ERR_clear_error();
    if (verified) return kLegacyOk;
    log::engineInfo("PKCS7_getSignVerify():Firma Errata");
    return kLegacySignatureNotVerified;
}

// The certificate belongs to the local envelope and dies with it; certificateName copies the name
// into its own buffer first.
MallocTextPtr signerName(const char* path, int index) {
    const SignerEnvelope envelope(path);
    return certificateName(envelope.signerCert(index));
}

MallocTextPtr certificateName(X509* cert) {
    if (cert == nullptr) return nullptr;
    // 1000 bytes hold at most 999 characters and the terminator; X509_NAME_oneline cuts a longer
    // name to fit.
    constexpr int kNameBuffer = 1000;
    MallocTextPtr name = newText(kNameBuffer);
    if (!name || X509_NAME_oneline(X509_get_subject_name(cert), name.get(), kNameBuffer) == nullptr) return nullptr;
    return name;
}

MallocTextPtr signingTime(const char* path, int index) {
    const SignerEnvelope envelope(path);
    const ASN1_TYPE* attribute = envelope::signedAttributeValue(envelope.signerInfo(index), NID_pkcs9_signingTime);
    if (attribute == nullptr) return nullptr;
    if (attribute->type == V_ASN1_UTCTIME) return first15(attribute->value.utctime);
    if (attribute->type == V_ASN1_GENERALIZEDTIME) return first15(attribute->value.generalizedtime);
    return nullptr;
}

MallocTextPtr signerEndDate(const char* path, int index) {
    const SignerEnvelope envelope(path);
    // These records name the certificate check, as they always did.
    X509* cert = loadedCert(envelope, index, "PKCS7_X509_verify");
    return certificateEndDate(cert);
}

MallocTextPtr certificateEndDate(X509* cert) { return cert != nullptr ? first15(X509_get0_notAfter(cert)) : nullptr; }

int signerCertificateCheck(const char* path, int index) {
    const SignerEnvelope envelope(path);
    X509* cert = loadedCert(envelope, index, "PKCS7_X509_verify");
    // No root lookup here, unlike the OCSP and CRL getters; certificateCheck answers 5 itself when
    // there is no root.
    return cert != nullptr ? certificateCheck(cert) : kLegacyError;
}

int signerOcspStatus(const char* path, int index) {
    const SignerEnvelope envelope(path);
    // The one label names both the load records and the root check's record.
    return certificateOcspStatus(loadedCert(envelope, index, "PKCS7_X509_ocsp"), "PKCS7_X509_ocsp");
}

int signerCrlStatus(const char* path, int index, int downloadFlag) {
    const SignerEnvelope envelope(path);
    // The records name the OCSP check, as they always did.
    const char* const label = "PKCS7_X509_ocsp";
    X509* cert = loadedCert(envelope, index, label);
    // A NULL certificate skips this branch whatever the flag, and certificateCrlStatus then gives
    // -1. For example, a flag of 2 with a certificate gives 5 without a signing root, else 9.
    if (cert != nullptr && downloadFlag != 0 && downloadFlag != 1) {
        // No CRL is read for another choice, but the root still decides first.
        return againstCheckedRoot(cert, label, [](X509*, X509*) { return int{kLegacyNoCrl}; });
    }
    // Only flag 1 downloads; flag 0 reads the cache.
    return certificateCrlStatus(cert, downloadFlag == 1 ? verify::CrlSource::download : verify::CrlSource::cache,
                                label);
}

int certificateOcspStatus(X509* cert, const char* function) {
    // ocspStatus takes the issuer first, unlike crlStatus, so the lambda swaps the order.
    return againstCheckedRoot(cert, function, [](X509* checked, X509* root) { return ocspStatus(root, checked); });
}

int certificateCrlStatus(X509* cert, verify::CrlSource source, const char* function) {
    return againstCheckedRoot(cert, function,
                              [source](X509* checked, X509* root) { return crlStatus(checked, root, source); });
}

bool exportContent(const char* inPath, const char* outPath) {
    if (outPath == nullptr) return false;
    // input records which file was read, for the comparison with the output below.
    envelope::FileIdentity input;
    const envelope::LoadedEnvelope loaded = envelope::loadBinaryEnvelope(inPath, &input);
    // A detached envelope carries no content to export.
    if (!loaded.isSignedData() || loaded.isDetached()) return false;
    BioPtr content = loaded.contentStream();
    if (!content) return false;
    // Writing over the input would destroy it while it is read.
    if (platform::fileIdOf(outPath) == input) return false;

    OutputFile output(outPath);
    if (!output.isOpen()) return false;
    bool written = false;
    // The content goes straight to the temporary output's descriptor; written reports whether
    // writing succeeded.
    const bool read = envelope::extractContent(content.get(), fileno(output.stream()), &written);
    ERR_clear_error();
    // commit is reached only when both reading and writing succeeded, so a failure leaves outPath
    // untouched.
    return read && written && output.commit();
}

}  // namespace halvard::legacy
