// Attached signing in memory: the content goes through OpenSSL's signing
// stream into a memory BIO, which refuses writes past about 2.0e9 bytes, so
// every write is checked (large files have their own export).
#include "envelope/sign_document.h"

#include <cstdio>

#include "common/output_file.h"
#include "envelope/signer_info.h"
#include "halvard.h"

namespace halvard::envelope {
namespace {

constexpr size_t kBlock = 4096;

void closeFile(FILE* file) { fclose(file); }
using FilePtr = Owned<FILE, closeFile>;

// Every block of input into the signing stream; false on a read error or a
// write that the stream refused.
bool copyInto(FILE* input, BIO* stream) {
    unsigned char block[kBlock];
    for (;;) {
        size_t got = fread(block, 1, sizeof block, input);
        if (got > 0 && BIO_write(stream, block, static_cast<int>(got)) != static_cast<int>(got)) return false;
        if (got < sizeof block) break;
    }
    return ferror(input) == 0 && BIO_flush(stream) == 1;
}

}  // namespace

int signDocument(const SigningRequest& request) {
    Signer signer;
    int started = startSigning(request, CheckOrder::LoginFirst, &signer);
    if (started != TOLM_OK) return started;

    PKCS7Ptr envelope(PKCS7_new());
    if (envelope == nullptr || PKCS7_set_type(envelope.get(), NID_pkcs7_signed) != 1) return TOLM_FAIL;
    if (addSigner(envelope.get(), signer) == nullptr) return TOLM_FAIL;
    if (PKCS7_content_new(envelope.get(), NID_pkcs7_data) != 1) return TOLM_FAIL;

    if (checkPaths(request) != TOLM_OK) return TOLM_FAIL;
    FilePtr input(fopen(request.inputPath, "rb"));
    if (input == nullptr) return TOLM_FAIL;
    OutputFile output(request.outputPath);
    if (!output.isOpen()) return TOLM_FAIL;

    BioPtr stream(PKCS7_dataInit(envelope.get(), nullptr));
    if (stream == nullptr || !copyInto(input.get(), stream.get())) return TOLM_FAIL;
    // signingTime, messageDigest and the signature through the card.
    if (PKCS7_dataFinal(envelope.get(), stream.get()) != 1) return TOLM_FAIL;
    if (output.bio() == nullptr || i2d_PKCS7_bio(output.bio(), envelope.get()) != 1) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::envelope
