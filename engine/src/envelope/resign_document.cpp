#include "envelope/resign_document.h"

#include "envelope/envelope_loader.h"
#include "envelope/envelope_output.h"
#include "envelope/signer_info.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard::envelope {
namespace {

// The attached id-data content, or NULL (detached, or another content type:
// our contentType attribute would name it wrongly).
const ASN1_OCTET_STRING* attachedData(PKCS7* envelope) {
    if (!PKCS7_type_is_signed(envelope) || envelope->d.sign == nullptr) return nullptr;
    PKCS7* content = envelope->d.sign->contents;
    if (content == nullptr || !PKCS7_type_is_data(content)) return nullptr;
    return content->d.data;
}

}  // namespace

int resignDocument(const SigningRequest& request) {
    Signer signer;
    int started = startSigning(request, CheckOrder::LoginFirst, &signer);
    if (started != TOLM_OK) return started;

    LoadedEnvelope loaded = loadRewritableEnvelope(request.inputPath);
    if (!loaded) return TOLM_FAIL;
    // The envelope is rewritten through its PKCS#7 decoding, which cannot
    // reproduce what only CMS reads.
    if (loaded.pkcs7() == nullptr) {
        log::error("Tolm_ReSignDocument", "envelope form readable only as CMS: it cannot be rewritten");
        return TOLM_FAIL;
    }
    PKCS7Ptr envelope = loaded.takeWhole();
    if (envelope == nullptr) return TOLM_FAIL;
    const ASN1_OCTET_STRING* content = attachedData(envelope.get());
    if (content == nullptr || checkPaths(request) != TOLM_OK) return TOLM_FAIL;

    PKCS7_SIGNER_INFO* info = addSigner(envelope.get(), signer);
    if (info == nullptr || !signWithDigestOf(info, signer.digest, ASN1_STRING_get0_data(content),
                                             static_cast<size_t>(ASN1_STRING_length(content))))
        return TOLM_FAIL;
    return writeEnvelope(envelope.get(), request.outputPath);
}

}  // namespace halvard::envelope
