// The streaming encoder is driven here rather than through
// i2d_PKCS7_bio_stream, which in OpenSSL 3.0 answers 1 whatever happened: it
// ignores its write results and its final flush and takes a read error for
// the end of the input. Here every write into the stream and the final flush
// (where the card signs) is checked, the input must have been read whole
// before the card is asked to sign, and the output file must have taken
// every byte (it checks its own stream when committed).
#include "envelope/big_sign.h"

#include <openssl/asn1.h>

#include <vector>

#include "common/output_file.h"
#include "envelope/big_input.h"
#include "envelope/sign_document.h"
#include "halvard.h"

namespace halvard::envelope {
namespace {

// One primitive piece of the content per block written.
constexpr size_t kPiece = 64 * 1024;

// The encoder's chain (digest streams, the BER writer) in front of the
// output BIO, taken apart down to the output when it goes away.
class EncoderChain {
public:
    EncoderChain(BIO* out, PKCS7* envelope)
        : out_(out), top_(BIO_new_NDEF(out, reinterpret_cast<ASN1_VALUE*>(envelope), ASN1_ITEM_rptr(PKCS7))) {}
    ~EncoderChain() {
        while (top_ != nullptr && top_ != out_) {
            BIO* next = BIO_pop(top_);
            BIO_free(top_);
            top_ = next;
        }
    }
    EncoderChain(const EncoderChain&) = delete;
    EncoderChain& operator=(const EncoderChain&) = delete;
    BIO* get() const { return top_; }

private:
    BIO* out_;
    BIO* top_;
};

bool signed_(PKCS7* envelope) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(envelope);
    if (sk_PKCS7_SIGNER_INFO_num(infos) != 1) return false;
    const ASN1_OCTET_STRING* value = sk_PKCS7_SIGNER_INFO_value(infos, 0)->enc_digest;
    return value != nullptr && ASN1_STRING_length(value) > 0;
}

// Streams the input into the envelope: its first block is already read.
bool streamInto(BIO* out, PKCS7* envelope, SigningInput& input, std::vector<unsigned char>& block, size_t got) {
    EncoderChain chain(out, envelope);
    if (chain.get() == nullptr) return false;
    while (got > 0) {
        if (BIO_write(chain.get(), block.data(), static_cast<int>(got)) != static_cast<int>(got)) return false;
        got = fread(block.data(), 1, block.size(), input.stream());
    }
    // The card signs in the flush: only a content read whole gets there.
    return input.readWhole() && BIO_flush(chain.get()) == 1;
}

// The encoder writes nothing at all for empty content, not even the
// envelope: an empty file is signed in memory and written in DER.
bool writeEmpty(BIO* out, PKCS7* envelope, SigningInput& input) {
    if (!input.readWhole()) return false;
    BioPtr stream(PKCS7_dataInit(envelope, nullptr));
    return stream != nullptr && PKCS7_dataFinal(envelope, stream.get()) == 1 && i2d_PKCS7_bio(out, envelope) == 1;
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

    // Declared before the output so that it outlives the stream using it.
    std::vector<char> buffer(kStreamBuffer);
    OutputFile output(request.outputPath);
    if (!output.isOpen() || setvbuf(output.stream(), buffer.data(), _IOFBF, buffer.size()) != 0 ||
        output.bio() == nullptr)
        return TOLM_FAIL;

    std::vector<unsigned char> block(kPiece);
    const size_t got = fread(block.data(), 1, block.size(), input.stream());
    const bool written = got > 0 ? streamInto(output.bio(), envelope.get(), input, block, got)
                                 : writeEmpty(output.bio(), envelope.get(), input);
    if (!written || !signed_(envelope.get())) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace

int signBigDocument(const SigningRequest& request, bool detached) {
    return detached ? signDetachedDocument(request) : signAttached(request);
}

}  // namespace halvard::envelope
