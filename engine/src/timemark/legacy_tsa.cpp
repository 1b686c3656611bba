/*
 * Implements the older time-stamp checks and request on top of the time-mark code.
 * tsaCheckResponse runs in a fixed order (imprint, authority certificate, token signature, root,
 * root signature, expiry, then revocation) and returns the first failure's code. tsaCheckFile
 * feeds it a response read from disk and the document digested with the imprint's own algorithm.
 * tsaRequest digests a file with SHA-1, sends the digest base64-encoded and URL-escaped in a GET,
 * and writes the reply's DER only if refusalOf finds nothing. The getters copy token fields into
 * calloc'd buffers held by MallocTextPtr.
 */
#include "timemark/legacy_tsa.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/base64.h"
#include "common/digest_table.h"
#include "common/hex_text.h"
#include "common/output_file.h"
#include "core/legacy_settings.h"
#include "db/root_lookup.h"
#include "log/log.h"
#include "net/legacy_download.h"
#include "envelope/signer_ref.h"
#include "timemark/mark_of_request.h"
#include "timemark/ts_digest.h"
#include "timemark/ts_verify.h"
#include "verify/legacy_checks.h"

namespace halvard::legacy {
namespace {

constexpr int kTsaNotSigned = 10;
constexpr int kTsaNoRoot = 11;
constexpr int kTsaImprintDiffers = 12;
constexpr int kTsaWriteFailed = 19;
constexpr int kTsaNotByRoot = 21;
constexpr int kTsaExpired = 22;
constexpr int kSha1Length = 20;

// The area is zeroed and the copy is made only when length < area, so the text always ends in a
// NUL. A text that is too long gives an empty string, not NULL.
MallocTextPtr mallocCopy(const char* text, size_t length, size_t area) {
    MallocTextPtr copy(static_cast<char*>(calloc(area, 1)));
    if (copy && length < area) memcpy(copy.get(), text, length);
    return copy;
}

int imprintNid(TS_MSG_IMPRINT* imprint) {
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    return algorithm != nullptr ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
}

std::string imprintHex(TS_MSG_IMPRINT* imprint) {
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    if (message == nullptr) return "";
    return hexColonText(ASN1_STRING_get0_data(message), static_cast<size_t>(ASN1_STRING_length(message)));
}

// X509_verify returns 1 only for a valid signature under the root's key. The error queue is
// cleared either way, so later crypto calls do not see this failure.
bool signedByRoot(X509* cert, X509* root) {
    EVP_PKEY* key = X509_get0_pubkey(root);
    const bool ok = key != nullptr && X509_verify(cert, key) == 1;
    ERR_clear_error();
    return ok;
}

// The reply is base64 text without a terminator; the decoder reads to one.
timemark::TimeMark responseOfReply(const net::FetchBuffer& reply) {
    if (reply.empty()) return timemark::TimeMark();
    std::string der;
    if (!base64DecodeText(std::string(reinterpret_cast<const char*>(reply.data()), reply.size()), &der))
        return timemark::TimeMark();
    return timemark::timeStampResponseFromDer(der);
}

}  // namespace

int digestFileByNid(int nid, const char* path, unsigned char* out, unsigned int* outLength) {
    // The table is set up before the lookup, so the NID mapping is ready even on a first call.
    ensureDigestTable();
    const EVP_MD* digest = digestOfNid(nid);
    if (digest == nullptr || out == nullptr || outLength == nullptr) return -1;
    return timemark::tsDigestFile(path, digest, out, outLength) == 0 ? 0 : 1;
}

int digestText(const char* text, unsigned char* out, unsigned int* outLength, int nid) {
    ensureDigestTable();
    const EVP_MD* digest = digestOfNid(nid);
    if (digest == nullptr || text == nullptr || out == nullptr || outLength == nullptr) return -1;
    // The digest covers the bytes before the NUL, not the terminator itself.
    const int ok = EVP_Digest(text, strlen(text), out, outLength, digest, nullptr);
    ERR_clear_error();
    return ok == 1 ? 0 : -1;
}

int tsaCheckResponse(const timemark::TimeMark& mark, const unsigned char* expected, unsigned int expectedLength) {
    TS_MSG_IMPRINT* imprint = mark.imprint();
    if (imprint == nullptr) return kLegacyError;
    const int nid = imprintNid(imprint);
    log::engineInfo("HASH del documento legato alla marca %s", imprintHex(imprint).c_str());
    log::engineInfo("Algoritmo digest: %d", nid);
    log::engineDebug("PKCS7_getSignerNum():Caricato PKCS7..");
    log::engineInfo("Numero Firmatari TSA: %d", static_cast<int>(envelope::topLevelSigners(mark.token).size()));
    log::engineInfo("HASH file %s", hexColonText(expected, expectedLength).c_str());

    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    const EVP_MD* digest = digestOfNid(nid);
    // Both lengths must equal the algorithm's digest size. A SHA-256 imprint of 32 bytes against a
    // 20-byte expected digest gives kTsaImprintDiffers without comparing any bytes.
    if (digest == nullptr || message == nullptr || ASN1_STRING_length(message) != EVP_MD_get_size(digest) ||
        expectedLength != static_cast<unsigned int>(EVP_MD_get_size(digest)) ||
        memcmp(ASN1_STRING_get0_data(message), expected, expectedLength) != 0)
        return kTsaImprintDiffers;

    X509* cert = timemark::authorityCertificate(mark);
    if (cert == nullptr) {
        log::engineDebug("TSA_Check():Certificato nullo");
        return kLegacyError;
    }
    log::engineDebug("TSA_Check():Caricato Certificato...");
    // The token must verify under the certificate its signer info names before that certificate's
    // root is looked up.
    if (timemark::tokenSignatureOk(mark, cert) != 1) {
        log::engineDebug("TSA_Check():Errore nella firma");
        return kTsaNotSigned;
    }
    X509Ptr root = rootOfCertificate(cert);
    if (!root) {
        log::engineDebug("TSA_Check():Root non valida");
        return kTsaNoRoot;
    }
    if (!signedByRoot(cert, root.get())) {
        log::engineDebug("_TSA_Check():Certificato non valido");
        return kTsaNotByRoot;
    }
    log::engineDebug("_TSA_Check():Controllo la validita della data");
    // X509_cmp_time returns 0 when notAfter cannot be read, and a negative value when notAfter
    // lies before now.
    const int end = X509_cmp_time(X509_get0_notAfter(cert), nullptr);
    if (end == 0) {
        ERR_clear_error();
        log::engineError("_TSA_Check():X509 is Ivalid End Time");
        return kTsaNotByRoot;
    }
    if (end < 0) {
        log::engineDebug("_TSA_Check():X509 has expired");
        return kTsaExpired;
    }

    // Only a definite answer stops the chain. OCSP is asked first, then a cached CRL, then a
    // downloaded CRL, whose result is returned whatever it is.
    auto decided = [](int code) { return code == kLegacyOk || code == kLegacyRevoked || code == kLegacySuspended; };
    const int ocsp = ocspStatus(root.get(), cert);
    if (decided(ocsp)) return ocsp;
    const int cached = crlStatus(cert, root.get(), verify::CrlSource::cache);
    if (decided(cached)) return cached;
    return crlStatus(cert, root.get(), verify::CrlSource::download);
}

int tsaCheckFile(const char* tsrPath, const char* documentPath) {
    const timemark::TimeMark mark = timemark::loadDerTimeStampResponse(tsrPath);
    TS_MSG_IMPRINT* imprint = mark.imprint();
    if (imprint == nullptr) return kLegacyError;
    log::engineInfo("HASH del documento legato alla marca %s", imprintHex(imprint).c_str());
    unsigned char hashed[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The document is hashed with the imprint's own algorithm, so tsaCheckResponse then compares
    // like with like.
    if (digestFileByNid(imprintNid(imprint), documentPath, hashed, &length) != 0) return kTsaImprintDiffers;
    return tsaCheckResponse(mark, hashed, length);
}

MallocTextPtr tsGenTimeText(const timemark::TimeMark& mark) {
    const ASN1_GENERALIZEDTIME* time = mark.hasToken() ? TS_TST_INFO_get_time(mark.info.get()) : nullptr;
    if (time == nullptr) return nullptr;
    constexpr size_t kKept = 15;
    // Only the first 15 characters are kept; a 19-character time with fractional seconds, for
    // example, loses its last 4. The 16-byte area leaves room for the NUL.
    const size_t length = std::min(kKept, static_cast<size_t>(ASN1_STRING_length(time)));
    return mallocCopy(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)), length, kKept + 1);
}

MallocTextPtr tsSerialText(const timemark::TimeMark& mark) {
    const ASN1_INTEGER* serial = mark.hasToken() ? TS_TST_INFO_get_serial(mark.info.get()) : nullptr;
    if (serial == nullptr) return nullptr;
    BigNumPtr number(ASN1_INTEGER_to_BN(serial, nullptr));
    // BN_bn2dec gives the value in decimal, and it is copied into a malloc'd buffer one byte
    // longer than the text.
    CryptoTextPtr text(number ? BN_bn2dec(number.get()) : nullptr);
    ERR_clear_error();
    if (!text) return nullptr;
    const size_t length = strlen(text.get());
    return mallocCopy(text.get(), length, length + 1);
}

MallocTextPtr tsSignerName(const timemark::TimeMark& mark) {
    X509* cert = timemark::authorityCertificate(mark);
    if (cert == nullptr) return nullptr;
    constexpr int kNameBuffer = 1000;
    MallocTextPtr name(static_cast<char*>(calloc(kNameBuffer, 1)));
    // X509_NAME_oneline writes at most 1000 bytes including the NUL, so a longer subject is cut.
    if (!name || X509_NAME_oneline(X509_get_subject_name(cert), name.get(), kNameBuffer) == nullptr) return nullptr;
    return name;
}

int tsaRequest(const char* filePath, const char* outPath) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (digestFileByNid(NID_sha1, filePath, digest, &length) != 0 || length != kSha1Length) return kLegacyError;
    // The digest is printed on stdout as 40 hex characters before any network step.
    for (unsigned int i = 0; i < length; ++i) printf("%02x", digest[i]);
    fflush(stdout);

    const char* address = tsaUrl();
    if (address == nullptr) return kLegacyError;
    // 20 bytes encode to 4 * 7 = 28 base64 characters, so the buffer holds 29 to leave room for a
    // terminator.
    char encoded[4 * ((kSha1Length + 2) / 3) + 1];
    size_t encodedLength = sizeof encoded;
    std::string escaped;
    if (base64Encode(digest, length, encoded, &encodedLength) != 0 ||
        !net::urlEscape(std::string(encoded, encodedLength), &escaped))
        return kLegacyError;
    // The base64 text is URL-escaped because characters such as '+' and '/' carry other meanings
    // in a query string.
    const std::string url = std::string(address) + "?alg=sha1&codifica=base64&hash=" + escaped;

    net::FetchBuffer reply;
    if (net::legacyTsaGet(url.c_str(), &reply) != TOLM_OK) return kLegacyError;
    const timemark::TimeMark mark = responseOfReply(reply);
    // The expectation is SHA-1 over this digest, with no nonce or policy, since the GET request
    // sets neither.
    timemark::MarkRequest expected;
    expected.digestNid = NID_sha1;
    expected.hashed = digest;
    expected.hashedLength = length;
    // A rejection, a forged token or another file's is no time mark for this file.
    if (const char* refusal = timemark::refusalOf(mark, expected)) {
        log::engineDebug("TSA_request(): %s", refusal);
        return kLegacyError;
    }

    // A NULL outPath is turned away only after the reply has been fetched and checked.
    if (outPath == nullptr) return kTsaWriteFailed;
    OutputFile output(outPath);
    // A failed open, a short write or a failed commit each give kTsaWriteFailed.
    if (!output.isOpen() || fwrite(mark.der.data(), 1, mark.der.size(), output.stream()) != mark.der.size() ||
        !output.commit())
        return kTsaWriteFailed;
    return kLegacyOk;
}

}  // namespace halvard::legacy
