// Envelope loader: DER/BER, PEM and bare base64 forms of one PKCS#7 file.
#include "envelope/envelope_loader.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/digest_table.h"
#include "common/unique_fd.h"

namespace halvard::envelope {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

PKCS7Ptr readDer(FILE* file) {
    rewind(file);
    BioPtr bio(BIO_new_fp(file, BIO_NOCLOSE));
    if (!bio) return nullptr;
    return PKCS7Ptr(d2i_PKCS7_bio(bio.get(), nullptr));
}

PKCS7Ptr readPem(FILE* file) {
    rewind(file);
    BioPtr bio(BIO_new_fp(file, BIO_NOCLOSE));
    if (!bio) return nullptr;
    return PKCS7Ptr(PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr));
}

// The whole file as base64 text, decoded in memory.
PKCS7Ptr readBase64(FILE* file) {
    rewind(file);
    std::string text;
    char block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        if (text.size() + got > kBase64TextCap) return nullptr;
        text.append(block, got);
    }
    if (ferror(file) != 0 || text.empty()) return nullptr;
    // Four characters give at most three bytes.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    const ptrdiff_t size = base64Decode(bytes.data(), text.c_str(), bytes.size());
    if (size <= 0) return nullptr;
    const unsigned char* cursor = bytes.data();
    return PKCS7Ptr(d2i_PKCS7(nullptr, &cursor, static_cast<long>(size)));
}

}  // namespace

PKCS7Ptr pkcs7LoadFile(const char* path, FileIdentity* identity) {
    ensureDigestTable();
    if (path == nullptr) return nullptr;
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    struct stat info {};
    // A FIFO or a device could feed the readers without end.
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    File file(fdopen(fd.get(), "rb"));
    if (!file) return nullptr;
    fd.release();
    if (identity != nullptr) {
        identity->device = info.st_dev;
        identity->inode = info.st_ino;
    }

    const int first = fgetc(file.get());
    using Reader = PKCS7Ptr (*)(FILE*);
    static const Reader kDerFirst[] = {readDer, readPem, readBase64};
    static const Reader kTextFirst[] = {readPem, readBase64, readDer};
    const Reader* order = first == 0x30 ? kDerFirst : kTextFirst;
    PKCS7Ptr envelope;
    for (size_t i = 0; i < 3 && !envelope; ++i) envelope = order[i](file.get());
    ERR_clear_error();
    return envelope;
}

}  // namespace halvard::envelope
