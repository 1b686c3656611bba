/*
 * Builds BER envelopes by hand and reads them back through three decoders. detachedSignature signs
 * with OpenSSL and cuts the DER SignedData into the fields before and after its contentInfo.
 * envelope reassembles those fields around any content field, using the def and indef wrappers.
 * readInMemory, readStreaming and readLoaded each pass a PKCS7 and its content BIO to inspect,
 * which drains the content, collects the certificate and signer-info DER, and verifies signer 0.
 */
#include "ber_kit.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <vector>

#include "envelope/envelope_loader.h"
#include "envelope/stream_envelope.h"

namespace bigtest {
namespace {

// Uses the short form below 0x80 and otherwise 0x80 ORed with the byte count, followed by
// big-endian bytes. For example, 300 becomes 82 01 2C and 5 becomes 05.
std::string lengthBytes(uint64_t n) {
    if (n < 0x80) return std::string(1, static_cast<char>(n));
    std::string len;
    while (n != 0) {
        len.insert(len.begin(), static_cast<char>(n & 0xFF));
        n >>= 8;
    }
    return std::string(1, static_cast<char>(0x80 | len.size())) + len;
}

using BioPtr = halvard::BioPtr;
using PKCS7Ptr = halvard::PKCS7Ptr;

// BIO_read returns a positive count while data flows. The read counts as ok only when the loop
// stops on exactly 0; a negative return marks failure.
std::string readAll(BIO* bio, bool* ok) {
    std::string out;
    char block[8192];
    int got = 0;
    while ((got = BIO_read(bio, block, sizeof block)) > 0) out.append(block, static_cast<size_t>(got));
    *ok = got == 0;
    return out;
}

// Content, signer 0 and the encodings of an envelope read through its
// content stream.
Reading inspect(PKCS7* p7, BioPtr owned) {
    Reading reading;
    BIO* chain = owned.get();
    // A null stream gives the default Reading: ok false and signature -2.
    if (chain == nullptr) return reading;
    bool readOk = false;
    reading.content = readAll(chain, &readOk);
    // On a failed read the partial content is kept, but ok stays false and nothing else is filled
    // in.
    if (!readOk) return reading;
    reading.ok = true;

    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    // Non-signed types leave certs null. sk_X509_num then returns -1, so the certificate loop is
    // skipped.
    STACK_OF(X509)* certs = PKCS7_type_is_signed(p7) ? p7->d.sign->cert : nullptr;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        unsigned char* der = nullptr;
        // Passing a null output pointer makes i2d allocate the buffer, which is freed on each
        // pass.
        int n = i2d_X509(sk_X509_value(certs, i), &der);
        if (n > 0) reading.certificates.append(reinterpret_cast<char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
    }
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) {
        unsigned char* der = nullptr;
        int n = i2d_PKCS7_SIGNER_INFO(sk_PKCS7_SIGNER_INFO_value(infos, i), &der);
        if (n > 0) reading.signerInfos.append(reinterpret_cast<char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
    }
    if (sk_PKCS7_SIGNER_INFO_num(infos) > 0) {
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
        X509* cert =
            X509_find_by_issuer_and_serial(certs, si->issuer_and_serial->issuer, si->issuer_and_serial->serial);
        // The content has already been drained through the chain, so the digest verified here
        // comes from those bytes. signature stays -2 when there is no signer or the signer's
        // certificate is not among the envelope's certificates.
        if (cert != nullptr) reading.signature = PKCS7_signatureVerify(chain, p7, si, cert);
    }
    // Clears errors queued by failed lookups so they do not leak into the next OpenSSL call.
    ERR_clear_error();
    return reading;
}

}  // namespace

std::string sampleBytes(size_t size) {
    std::string out(size, '\0');
    // Runs xorshift64 from a fixed seed and keeps the top byte of each state, so the same size
    // always yields the same bytes.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return out;
}

std::string def(unsigned char tag, const std::string& inner) {
    return std::string(1, static_cast<char>(tag)) + lengthBytes(inner.size()) + inner;
}

std::string indef(unsigned char tag, const std::string& inner) {
    // The content is the tag, the indefinite-length byte 0x80, the inner bytes, then two zero
    // bytes as end-of-contents.
    return std::string(1, static_cast<char>(tag)) + std::string("\x80", 1) + inner + std::string(2, '\0');
}

std::string header(unsigned char tag, uint64_t length) {
    return std::string(1, static_cast<char>(tag)) + lengthBytes(length);
}

std::string pieces(const std::string& content, size_t pieceSize, bool indefinite) {
    std::string inner;
    // Each piece is a primitive OCTET STRING of at most pieceSize bytes, wrapped in constructed
    // tag 0x24. For example, 5 bytes with pieceSize 2 give pieces of 2, 2 and 1. Empty content
    // gives no pieces at all.
    for (size_t at = 0; at < content.size(); at += pieceSize) inner += def(0x04, content.substr(at, pieceSize));
    return indefinite ? indef(0x24, inner) : def(0x24, inner);
}

SignedParts detachedSignature(const testkit::Credential& signer, const std::string& content) {
    BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    PKCS7Ptr p7(
        PKCS7_sign(signer.cert(), signer.key(), nullptr, in.get(), PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP));
    if (!p7) throw std::runtime_error("PKCS7_sign failed");
    unsigned char* der = nullptr;
    int n = i2d_PKCS7(p7.get(), &der);
    if (n <= 0) throw std::runtime_error("i2d_PKCS7 failed");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);

    // The children of [0] hold the SignedData SEQUENCE. Its children are version, digest
    // algorithms, contentInfo (index 2, dropped here), then everything that follows.
    std::vector<std::string> top = testkit::der::children(bytes);  // type, [0]
    std::vector<std::string> signedData = testkit::der::children(testkit::der::children(top.at(1)).at(0));
    SignedParts parts;
    parts.version = signedData.at(0);
    parts.algorithms = signedData.at(1);
    for (size_t i = 3; i < signedData.size(); ++i) parts.afterContent += signedData[i];
    return parts;
}

std::string envelope(const SignedParts& parts, const std::string& contentField, bool indefinite,
                     const std::string& typeOid) {
    auto wrap = [indefinite](unsigned char tag, const std::string& inner) {
        return indefinite ? indef(tag, inner) : def(tag, inner);
    };
    // Wrappers are built inside out, each one definite or indefinite according to the same flag.
    const std::string contentInfo = wrap(0x30, testkit::der::oid(typeOid) + contentField);
    const std::string signedData = wrap(0x30, parts.version + parts.algorithms + contentInfo + parts.afterContent);
    return wrap(0x30, testkit::der::oid("1.2.840.113549.1.7.2") + wrap(0xA0, signedData));
}

Reading readInMemory(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // d2i advances p, and the error queue is cleared whether parsing succeeded or not.
    PKCS7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    ERR_clear_error();
    if (!p7) return Reading();
    // A null BIO lets PKCS7_dataInit build a chain that reads the content embedded in the
    // envelope.
    return inspect(p7.get(), BioPtr(PKCS7_dataInit(p7.get(), nullptr)));
}

Reading readStreaming(const std::string& path) {
    using namespace halvard::stream;
    std::shared_ptr<StreamFile> file = StreamFile::open(path);
    StreamEnvelope envelope;
    // A failure to open, a failed load or a missing PKCS7 all give the default Reading.
    if (!file || loadStreamEnvelope(file, &envelope, Decoding::bothKinds) != LoadStatus::ok || !envelope.pkcs7())
        return Reading();
    ERR_clear_error();
    return inspect(envelope.pkcs7(), envelope.dataStream());
}

Reading readLoaded(const std::string& path) {
    halvard::envelope::LoadedEnvelope loaded = halvard::envelope::loadRewritableEnvelope(path.c_str());
    if (!loaded.pkcs7()) return Reading();
    return inspect(loaded.pkcs7(), loaded.contentStream());
}

std::string pemText(const std::string& der) {
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || PEM_write_bio(out.get(), "PKCS7", "", reinterpret_cast<const unsigned char*>(der.data()),
                              static_cast<long>(der.size())) <= 0) {
        throw std::runtime_error("PEM_write_bio failed");
    }
    char* text = nullptr;
    const long size = BIO_get_mem_data(out.get(), &text);
    // The text points into the BIO's own buffer, so it is copied before out is freed.
    return std::string(text, static_cast<size_t>(size));
}

std::string base64Text(const std::string& der) {
    const std::string pem = pemText(der);
    // Skips the BEGIN line and stops at the END marker, which keeps the newline of the last base64
    // line.
    const size_t begin = pem.find('\n') + 1;
    const size_t end = pem.rfind("-----END");
    return pem.substr(begin, end - begin);
}

}  // namespace bigtest
