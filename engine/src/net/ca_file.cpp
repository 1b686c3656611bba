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

using BioPtr = Owned<BIO, BIO_free_all>;
using X509Ptr = Owned<X509, X509_free>;

bool appendPem(X509* cert, std::string* pem) {
    BioPtr mem(BIO_new(BIO_s_mem()));
    if (!mem || PEM_write_bio_X509(mem.get(), cert) != 1) return false;
    char* text = nullptr;
    const long length = BIO_get_mem_data(mem.get(), &text);
    if (length <= 0) return false;
    pem->append(text, static_cast<size_t>(length));
    return true;
}

bool pemFromBio(BIO* in, std::string* pem) {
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
    if (BIO_reset(in) != 0) return false;
    X509Ptr der(d2i_X509_bio(in, nullptr));
    ERR_clear_error();
    return der && appendPem(der.get(), pem);
}

}  // namespace

bool readCaFileAsPem(const char* path, std::string* pem) {
    pem->clear();
    BioPtr in(BIO_new_file(path, "rb"));
    if (!in) {
        ERR_clear_error();
        return false;
    }
    return pemFromBio(in.get(), pem);
}

bool caBytesAsPem(const unsigned char* bytes, size_t size, std::string* pem) {
    pem->clear();
    if (size > INT_MAX) return false;
    BioPtr in(BIO_new_mem_buf(bytes, static_cast<int>(size)));
    if (!in) return false;
    return pemFromBio(in.get(), pem);
}

}  // namespace halvard::net
