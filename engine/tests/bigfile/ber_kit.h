// Envelopes of any BER shape around one signature: a detached signature made
// with OpenSSL is taken apart and put back together with the content in the
// encoding a test asks for (primitive, pieces, nested, indefinite, broken),
// so the signature still verifies wherever the encoding is valid.
#pragma once

#include <openssl/pkcs7.h>

#include <cstdint>
#include <string>

#include "common/ossl.h"
#include "pki_kit.h"

namespace bigtest {

// Incompressible test bytes (xorshift), the same for the same size.
std::string sampleBytes(size_t size);

// Raw BER: a definite element (minimal length), an indefinite one.
std::string def(unsigned char tag, const std::string& inner);
std::string indef(unsigned char tag, const std::string& inner);
// A definite header only, for contents written separately (length in long form).
std::string header(unsigned char tag, uint64_t length);
// The constructed OCTET STRING of pieces of the given sizes (definite or not).
std::string pieces(const std::string& content, size_t pieceSize, bool indefinite);

// The parts of a signed-data envelope other than its contentInfo.
struct SignedParts {
    std::string version;
    std::string algorithms;
    std::string afterContent;  // certificates, CRLs and signer infos, as encoded
};

// A detached signature of content (SHA-256, S/MIME capabilities left out).
SignedParts detachedSignature(const testkit::Credential& signer, const std::string& content);

// ContentInfo { signedData, [0] SignedData { version, algorithms,
// contentInfo { type, contentField }, after } }, every wrapper definite or
// every wrapper indefinite. contentField is the whole [0] (or nothing).
std::string envelope(const SignedParts& parts, const std::string& contentField, bool indefinite,
                     const std::string& typeOid = "1.2.840.113549.1.7.1");

// What OpenSSL's in-memory decoder makes of bytes: ok, the content octets
// read through the envelope's content stream, and whether signer 0 verifies.
struct Reading {
    bool ok = false;
    std::string content;
    int signature = -2;       // PKCS7_signatureVerify of signer 0, -2 when not run
    std::string signerInfos;  // DER of every signer info, in order
    std::string certificates;
};
Reading readInMemory(const std::string& bytes);
// The same through the streaming reader, from a file.
Reading readStreaming(const std::string& path);
// The same through the engine's envelope loader, whatever the file's form.
Reading readLoaded(const std::string& path);

// The text forms envelopes also travel in: PEM ("PKCS7" block, 64-character
// lines) and bare base64 (the same lines without the markers).
std::string pemText(const std::string& der);
std::string base64Text(const std::string& der);

}  // namespace bigtest
