// CA file loading: PEM (one or more certificates), else one DER certificate.
// libcurl's OpenSSL back end takes only PEM files, so the result goes to it
// as an in-memory blob.
#include "net/ca_file.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

#include "common/ossl.h"

namespace halvard::net {

namespace {

bool appendPem(X509* cert, std::string* pem) {
    BioPtr mem(BIO_new(BIO_s_mem()));
    if (!mem || PEM_write_bio_X509(mem.get(), cert) != 1) return false;
    char* text = nullptr;
    const long length = BIO_get_mem_data(mem.get(), &text);
    if (length <= 0) return false;
    pem->append(text, static_cast<size_t>(length));
    return true;
}

// Every PEM certificate of the stream; none found: the one DER certificate
// of the stream that again() hands back from the start.
template <class Again>
bool pemFromBio(BIO* in, std::string* pem, Again again) {
    for (;;) {
        X509Ptr cert(PEM_read_bio_X509(in, nullptr, nullptr, nullptr));
        if (!cert) break;
        if (!appendPem(cert.get(), pem)) {
            pem->clear();
            break;
        }
    }
    ERR_clear_error();
    if (!pem->empty()) return true;
    BIO* der = again();
    if (der == nullptr) return false;
    X509Ptr cert(d2i_X509_bio(der, nullptr));
    ERR_clear_error();
    return cert && appendPem(cert.get(), pem);
}

}  // namespace

bool readCaFileAsPem(const char* path, std::string* pem) {
    pem->clear();
    BioPtr in(BIO_new_file(path, "rb"));
    if (!in) {
        ERR_clear_error();
        return false;
    }
    // A file BIO rewinds with 0 (fseek), unlike a memory BIO.
    return pemFromBio(in.get(), pem, [&]() -> BIO* { return BIO_reset(in.get()) == 0 ? in.get() : nullptr; });
}

bool caBytesAsPem(const unsigned char* bytes, size_t size, std::string* pem) {
    pem->clear();
    if (size > INT_MAX) return false;
    BioPtr in(BIO_new_mem_buf(bytes, static_cast<int>(size)));
    BioPtr again(BIO_new_mem_buf(bytes, static_cast<int>(size)));
    if (!in || !again) return false;
    return pemFromBio(in.get(), pem, [&] { return again.get(); });
}

}  // namespace halvard::net
