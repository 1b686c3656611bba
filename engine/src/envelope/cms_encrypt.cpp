// CMS_Encode's core: S/MIME enveloped data for a list of certificate files.
#include "envelope/cms_encrypt.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>

#include "common/ossl.h"
#include "common/output_file.h"

namespace halvard::envelope {
namespace {

// The crypto library's streaming and binary flags, as the format is written.
constexpr unsigned kEncryptFlags = CMS_STREAM | CMS_BINARY;
// Compilation stops if the library's values for these two flags ever differ from the ones the
// envelope format is written with.
static_assert(CMS_STREAM == 0x1000 && CMS_BINARY == 0x80, "flag values of the envelope format");

// One certificate in PEM, else DER.
X509Ptr readCertificate(const char* path) {
    BioPtr in(BIO_new_file(path, "rb"));
    if (!in) return nullptr;
    X509Ptr cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (cert) return cert;
    // Clears the failed PEM parse from the error queue so it is not printed after a DER read
    // succeeds.
    ERR_clear_error();
    // Rewinds the file BIO so the DER reader starts from the first byte again.
    if (BIO_seek(in.get(), 0) != 0) return nullptr;
    return X509Ptr(d2i_X509_bio(in.get(), nullptr));
}

bool encrypt(const char (*recipientPaths)[kRecipientSlot], int count, const char* inputPath, const char* outputPath) {
    if (recipientPaths == nullptr || count < 1 || inputPath == nullptr || outputPath == nullptr) return false;
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                        nullptr);
    if (halvard::sameFile(inputPath, outputPath)) return false;

    CertStackPtr recipients(sk_X509_new_null());
    if (!recipients) return false;
    for (int i = 0; i < count; ++i) {
        const char* slot = recipientPaths[i];
        // A slot with no NUL within its width is refused before it is used as a path.
        if (strnlen(slot, kRecipientSlot) == kRecipientSlot) return false;
        X509Ptr cert = readCertificate(slot);
        if (!cert || !sk_X509_push(recipients.get(), cert.get())) return false;
        // After a successful push, the certificate is reached only through the stack, so the local
        // pointer lets go of it.
        cert.release();
    }

    BioPtr in(BIO_new_file(inputPath, "rb"));
    if (!in) return false;
    CmsPtr cms(CMS_encrypt(recipients.get(), in.get(), EVP_aes_256_cbc(), kEncryptFlags));
    if (!cms) return false;
    halvard::OutputFile output(outputPath);
    BIO* out = output.bio();
    // The S/MIME writer reads the input and encrypts it as it writes.
    if (out == nullptr || SMIME_write_CMS(out, cms.get(), in.get(), kEncryptFlags) != 1) return false;
    // Success is only reported once the output is committed, so a failed commit is also a failure.
    return output.commit();
}

}  // namespace

int encryptFile(const char (*recipientPaths)[kRecipientSlot], int count, const char* inputPath,
                const char* outputPath) {
    // Every false from encrypt, refused arguments included, ends here: a message and the library's
    // error queue go to stderr.
    if (encrypt(recipientPaths, count, inputPath, outputPath)) return TOLM_OK;
    fputs("Error Encrypting Data\n", stderr);
    ERR_print_errors_fp(stderr);
    return TOLM_CMS_ENCODE_FAIL;
}

}  // namespace halvard::envelope
