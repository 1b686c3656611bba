// The streaming encoder is driven here rather than through
// i2d_PKCS7_bio_stream, which in OpenSSL 3.0 answers 1 whatever happened: it
// ignores its write results and its final flush and takes a read error for
// the end of the input. Here every write into the stream and the final flush
// (where the card signs) is checked, the input must have been read whole
// before the card is asked to sign, and the output file must have taken
// every byte (it checks its own stream when committed).
#include "envelope/big_sign.h"

#include <openssl/asn1.h>

#include <algorithm>
#include <vector>

#include "common/output_file.h"
#include "envelope/big_input.h"
#include "envelope/hashed_copy.h"
#include "envelope/sign_document.h"
#include "halvard.h"

namespace halvard::envelope {
namespace {

// One primitive piece of the content per write into the BER writer.
constexpr size_t kPiece = 64 * 1024;
static_assert(HashedCopy::kBlock % kPiece == 0, "every block but the last one a whole number of pieces");
// The disk writes the envelope while the rest of it is made, a few
// megabytes behind.
constexpr size_t kWritebackEvery = 8 << 20;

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

// Streams the input into the envelope, its first block already read. The
// content goes straight into the BER writer while the threads of the copy
// read it and feed the digest stream's context, which the encoder
// signs from in the flush: the bytes are those the whole chain would write,
// the digest the one it would compute.
bool streamInto(OutputFile& output, PKCS7* envelope, SigningInput& input, HashedCopy& copy) {
    EncoderChain chain(output.bio(), envelope);
    if (chain.get() == nullptr) return false;
    // One signer: one digest stream on top, the BER writer under it.
    BIO* digestStream = chain.get();
    BIO* writer = BIO_next(digestStream);
    if (BIO_method_type(digestStream) != BIO_TYPE_MD || writer == nullptr || BIO_method_type(writer) != BIO_TYPE_ASN1)
        return false;
    EVP_MD_CTX* digest = nullptr;
    if (BIO_get_md_ctx(digestStream, &digest) != 1 || digest == nullptr) return false;
    size_t sinceWriteback = 0;
    const auto write = [&](const unsigned char* data, size_t size) {
        for (size_t done = 0; done < size; done += kPiece) {
            const int piece = static_cast<int>(std::min(kPiece, size - done));
            if (BIO_write(writer, data + done, piece) != piece) return false;
        }
        if ((sinceWriteback += size) >= kWritebackEvery) {
            output.startWriteback();
            sinceWriteback = 0;
        }
        return true;
    };
    if (!copy.run(input.stream(), digest, write)) return false;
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

int signAttachedWith(const SigningRequest& request, const Signer& signer) {
    PKCS7Ptr envelope = newSignedEnvelope(signer);
    if (envelope == nullptr) return TOLM_FAIL;

    if (checkPaths(request) != TOLM_OK) return TOLM_FAIL;
    // Stream buffers of one block: the copy reads straight into its blocks,
    // and what it writes is still in the cache when the kernel takes it.
    SigningInput input;
    if (!input.open(request.inputPath, HashedCopy::kBlock)) return TOLM_FAIL;

    // Declared before the output so that it outlives the stream using it.
    std::vector<char> buffer(HashedCopy::kBlock);
    OutputFile output(request.outputPath);
    if (!output.isOpen() || setvbuf(output.stream(), buffer.data(), _IOFBF, buffer.size()) != 0 ||
        output.bio() == nullptr)
        return TOLM_FAIL;

    HashedCopy copy;
    if (!copy.readFirst(input.stream())) return TOLM_FAIL;
    const bool written = copy.empty() ? writeEmpty(output.bio(), envelope.get(), input)
                                      : streamInto(output, envelope.get(), input, copy);
    if (!written || !signed_(envelope.get())) return TOLM_FAIL;
    return output.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace

int signBigDocument(const SigningRequest& request, bool detached) {
    if (detached) return signDetachedDocument(request);
    return withSigner(request, CheckOrder::LoginFirst,
                      [&](const Signer& signer) { return signAttachedWith(request, signer); });
}

}  // namespace halvard::envelope
