// The streaming encoder of OpenSSL 3.0 (i2d_PKCS7_bio_stream) answers 1
// whatever happened: it ignores its write results and its final flush and
// takes a read error for the end of the input. So nothing here trusts it:
// the input must have been read whole, the output file must have taken every
// byte (the output file checks its stream), and the signer info must carry a
// signature, which the card makes only at the end of the stream.
#include "envelope/big_sign.h"

#include <vector>

#include "common/output_file.h"
#include "envelope/big_input.h"
#include "envelope/sign_document.h"
#include "halvard.h"

namespace halvard::envelope {
namespace {

// Streaming, a partial structure the signer was added to, no S/MIME
// capabilities, binary content (PKCS7_STREAM | PKCS7_PARTIAL |
// PKCS7_NOSMIMECAP | PKCS7_BINARY).
constexpr int kAttachedFlags = 0x5280;
static_assert(kAttachedFlags == (PKCS7_STREAM | PKCS7_PARTIAL | PKCS7_NOSMIMECAP | PKCS7_BINARY));

bool signed_(PKCS7* envelope) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(envelope);
    if (sk_PKCS7_SIGNER_INFO_num(infos) != 1) return false;
    const ASN1_OCTET_STRING* value = sk_PKCS7_SIGNER_INFO_value(infos, 0)->enc_digest;
    return value != nullptr && ASN1_STRING_length(value) > 0;
}

int signAttached(const SigningRequest& request) {
    Signer signer;
    int started = startSigning(request, CheckOrder::LoginFirst, &signer);
    if (started != TOLM_OK) return started;

    PKCS7Ptr envelope = newSignedEnvelope(signer);
    if (envelope == nullptr) return TOLM_FAIL;

    if (checkPaths(request) != TOLM_OK) return TOLM_FAIL;
    SigningInput input;
    if (!input.open(request.inputPath)) return TOLM_FAIL;
    BioPtr in(BIO_new_fp(input.stream(), BIO_NOCLOSE));
    if (in == nullptr) return TOLM_FAIL;

    // Declared before the output so that it outlives the stream using it.
    std::vector<char> buffer(kStreamBuffer);
    OutputFile output(request.outputPath);
    if (!output.isOpen() || setvbuf(output.stream(), buffer.data(), _IOFBF, buffer.size()) != 0 ||
        output.bio() == nullptr)
        return TOLM_FAIL;

    // The card signs at the end of the stream, when the digest is known.
    i2d_PKCS7_bio_stream(output.bio(), envelope.get(), in.get(), kAttachedFlags);
    if (!input.readWhole() || !signed_(envelope.get())) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace

int signBigDocument(const SigningRequest& request, bool detached) {
    return detached ? signDetachedDocument(request) : signAttached(request);
}

}  // namespace halvard::envelope
