// Attached signing in memory: the content goes through OpenSSL's signing
// stream into a memory BIO, which refuses writes past about 2.0e9 bytes, so
// every write is checked (large files have their own export). A detached
// signature goes the same way with a null BIO under the digests.
#include "envelope/sign_document.h"

#include <cstdio>
#include <vector>

#include "common/output_file.h"
#include "envelope/big_input.h"
#include "envelope/signer_info.h"
#include "halvard.h"

namespace halvard::envelope {
namespace {

// Large blocks: a detached signature of gigabytes costs few calls.
constexpr size_t kSignCopyBlock = 64 * 1024;

// Every block of input into the signing stream; false on a read error or a
// write that the stream refused.
bool copyInto(FILE* input, BIO* stream) {
    std::vector<unsigned char> block(kSignCopyBlock);
    for (;;) {
        size_t got = fread(block.data(), 1, block.size(), input);
        if (got > 0 && BIO_write(stream, block.data(), static_cast<int>(got)) != static_cast<int>(got)) return false;
        if (got < block.size()) break;
    }
    return ferror(input) == 0 && BIO_flush(stream) == 1;
}

int signWholeWith(const SigningRequest& request, const Signer& signer, bool detached) {
    PKCS7Ptr envelope = newSignedEnvelope(signer);
    if (envelope == nullptr) return TOLM_FAIL;
    // Before the stream is set up: a detached envelope's stream keeps nothing.
    if (detached && PKCS7_set_detached(envelope.get(), 1) != 1) return TOLM_FAIL;

    if (checkPaths(request) != TOLM_OK) return TOLM_FAIL;
    SigningInput input;
    if (!input.open(request.inputPath)) return TOLM_FAIL;
    OutputFile output(request.outputPath);
    if (!output.isOpen()) return TOLM_FAIL;

    BioPtr stream(PKCS7_dataInit(envelope.get(), nullptr));
    if (stream == nullptr || !copyInto(input.stream(), stream.get()) || !input.readWhole()) return TOLM_FAIL;
    // signingTime, messageDigest and the signature through the card.
    if (PKCS7_dataFinal(envelope.get(), stream.get()) != 1) return TOLM_FAIL;
    if (output.bio() == nullptr || i2d_PKCS7_bio(output.bio(), envelope.get()) != 1) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace

PKCS7Ptr newSignedEnvelope(const Signer& signer) {
    PKCS7Ptr envelope(PKCS7_new());
    if (envelope == nullptr || PKCS7_set_type(envelope.get(), NID_pkcs7_signed) != 1) return nullptr;
    if (addSigner(envelope.get(), signer) == nullptr) return nullptr;
    if (PKCS7_content_new(envelope.get(), NID_pkcs7_data) != 1) return nullptr;
    return envelope;
}

int signDocument(const SigningRequest& request) {
    return withSigner(request, CheckOrder::LoginFirst,
                      [&](const Signer& signer) { return signWholeWith(request, signer, false); });
}

int signDetachedDocument(const SigningRequest& request) {
    return withSigner(request, CheckOrder::LoginFirst,
                      [&](const Signer& signer) { return signWholeWith(request, signer, true); });
}

}  // namespace halvard::envelope
