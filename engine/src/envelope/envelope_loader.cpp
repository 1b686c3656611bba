// Envelope loader: DER/BER (streamed), PEM and bare base64 forms of one
// PKCS#7 file.
#include "envelope/envelope_loader.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/digest_table.h"
#include "envelope/stream_envelope.h"

namespace halvard::envelope {
namespace {

using Bytes = std::vector<unsigned char>;

// No password is ever asked for: an encrypted PEM block is no envelope.
int noPassword(char*, int, int, void*) { return 0; }

// The DER of the file's first PKCS7 block.
Bytes readPem(FILE* file) {
    rewind(file);
    BioPtr bio(BIO_new_fp(file, BIO_NOCLOSE));
    unsigned char* data = nullptr;
    long size = 0;
    if (!bio || PEM_bytes_read_bio(&data, &size, nullptr, PEM_STRING_PKCS7, bio.get(), noPassword, nullptr) != 1) {
        return {};
    }
    Bytes bytes(data, data + size);
    OPENSSL_free(data);
    return bytes;
}

// The whole file as base64 text, decoded in memory.
Bytes readBase64(FILE* file) {
    rewind(file);
    std::string text;
    char block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        if (text.size() + got > kBase64TextCap) return {};
        text.append(block, got);
    }
    if (ferror(file) != 0 || text.empty()) return {};
    // Four characters give at most three bytes.
    Bytes bytes(text.size() / 4 * 3 + 3);
    const ptrdiff_t size = base64Decode(bytes.data(), text.c_str(), bytes.size());
    if (size <= 0) return {};
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

// One envelope from source in the order the header tells; textFile gives the
// same bytes as a stdio stream for the PEM and base64 readers (NULL when it
// cannot). NULL when no form reads it.
std::unique_ptr<stream::StreamEnvelope> readAnyForm(const std::shared_ptr<stream::StreamFile>& source,
                                                    const std::function<FILE*()>& textFile, stream::Decoding decoding) {
    std::unique_ptr<stream::StreamEnvelope> loaded;
    // Fails for good on a read error, on a structure too large to hold, or
    // on one the BER walk took whole: that file is no text either (and a
    // large one would be read again up to the text cap for nothing).
    bool gaveUp = false;
    auto readStreamed = [&](std::shared_ptr<stream::StreamFile> from) -> bool {
        auto envelope = std::make_unique<stream::StreamEnvelope>();
        const stream::LoadStatus status = stream::loadStreamEnvelope(std::move(from), envelope.get(), decoding);
        if (status == stream::LoadStatus::ok) {
            loaded = std::move(envelope);
            return true;
        }
        gaveUp = status == stream::LoadStatus::readError || status == stream::LoadStatus::tooLarge ||
                 status == stream::LoadStatus::refused;
        return false;
    };
    // A text form's bytes meet the same reader as a DER or BER file, so that
    // one envelope gives one verdict whatever form it travels in.
    auto readText = [&](Bytes (*reader)(FILE*)) -> bool {
        FILE* f = textFile();
        if (f == nullptr) return false;
        Bytes bytes = reader(f);
        return !bytes.empty() && readStreamed(stream::StreamFile::fromBytes(std::move(bytes)));
    };

    unsigned char first = 0;
    const bool derFirst = source->read(0, &first, 1) && first == 0x30;
    if (derFirst) {
        if (!readStreamed(source) && !gaveUp && !readText(readPem)) readText(readBase64);
    } else if (!readText(readPem) && !readText(readBase64)) {
        readStreamed(source);
    }
    return loaded;
}

// The file at path, opened for the readers; NULL for NULL, a missing file
// or anything but a regular file (a FIFO or a device could feed the readers
// without end).
std::shared_ptr<stream::StreamFile> openEnvelopeFile(const char* path, FileIdentity* identity) {
    if (path == nullptr) return nullptr;
    std::shared_ptr<stream::StreamFile> file = stream::StreamFile::open(path);
    if (file && identity != nullptr) *identity = file->id();
    return file;
}

}  // namespace

LoadedEnvelope loadEnvelopeAs(const char* path, FileIdentity* identity, stream::Decoding decoding);

LoadedEnvelope::LoadedEnvelope() = default;
LoadedEnvelope::~LoadedEnvelope() = default;
LoadedEnvelope::LoadedEnvelope(LoadedEnvelope&&) noexcept = default;
LoadedEnvelope& LoadedEnvelope::operator=(LoadedEnvelope&&) noexcept = default;

CMS_ContentInfo* LoadedEnvelope::cms() const { return streamed_ ? streamed_->cms() : nullptr; }
PKCS7* LoadedEnvelope::pkcs7() const { return streamed_ ? streamed_->pkcs7() : nullptr; }

int LoadedEnvelope::contentType() const {
    if (CMS_ContentInfo* envelope = cms()) return OBJ_obj2nid(CMS_get0_type(envelope));
    if (PKCS7* envelope = pkcs7()) return OBJ_obj2nid(envelope->type);
    return NID_undef;
}

bool LoadedEnvelope::isDetached() const {
    if (!isSignedData()) return false;
    if (cms() != nullptr) return CMS_is_detached(cms()) == 1;
    return PKCS7_get_detached(pkcs7()) != 0;
}

STACK_OF(X509) * LoadedEnvelope::certificates() const {
    if (!isSignedData()) return nullptr;
    if (cms() == nullptr) return pkcs7()->d.sign != nullptr ? pkcs7()->d.sign->cert : nullptr;
    return certificates_.get();
}

void LoadedEnvelope::keepCertificates() {
    if (cms() != nullptr && isSignedData()) certificates_.reset(CMS_get1_certs(cms()));
}

BioPtr LoadedEnvelope::contentStream() const {
    if (!isSignedData() || (cms() == nullptr && pkcs7()->d.sign == nullptr)) return nullptr;
    BioPtr stream = streamed_->dataStream();
    ERR_clear_error();
    return stream;
}

std::shared_ptr<stream::StreamFile> LoadedEnvelope::source() const { return streamed_ ? streamed_->file() : nullptr; }

PKCS7Ptr LoadedEnvelope::takeWhole() {
    if (!streamed_) return nullptr;
    PKCS7Ptr whole = streamed_->takeWhole();
    streamed_.reset();
    certificates_.reset();
    ERR_clear_error();
    return whole;
}

LoadedEnvelope loadEnvelope(const char* path, FileIdentity* identity) {
    return loadEnvelopeAs(path, identity, stream::Decoding::cmsFirst);
}

LoadedEnvelope loadRewritableEnvelope(const char* path, FileIdentity* identity) {
    return loadEnvelopeAs(path, identity, stream::Decoding::bothKinds);
}

LoadedEnvelope loadEnvelopeAs(const char* path, FileIdentity* identity, stream::Decoding decoding) {
    ensureDigestTable();
    LoadedEnvelope loaded;
    std::shared_ptr<stream::StreamFile> file = openEnvelopeFile(path, identity);
    if (!file) return loaded;

    // The text readers get their own descriptor of the same open file; the
    // streaming reader reads at offsets and never moves it.
    FilePtr text;
    auto textFile = [&]() -> FILE* {
        if (!text) {
            const int fd = fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
            if (fd >= 0 && !(text = FilePtr(fdopen(fd, "rb")))) close(fd);
        }
        return text.get();
    };
    loaded.streamed_ = readAnyForm(file, textFile, decoding);
    loaded.keepCertificates();
    ERR_clear_error();
    return loaded;
}

LoadedEnvelope loadBinaryEnvelope(const char* path, FileIdentity* identity) {
    ensureDigestTable();
    LoadedEnvelope loaded;
    std::shared_ptr<stream::StreamFile> file = openEnvelopeFile(path, identity);
    auto envelope = std::make_unique<stream::StreamEnvelope>();
    if (file && stream::loadStreamEnvelope(std::move(file), envelope.get()) == stream::LoadStatus::ok)
        loaded.streamed_ = std::move(envelope);
    loaded.keepCertificates();
    ERR_clear_error();
    return loaded;
}

PKCS7Ptr pkcs7LoadFile(const char* path, FileIdentity* identity) {
    return loadRewritableEnvelope(path, identity).takeWhole();
}

LoadedEnvelope loadEnvelopeBytes(const std::string& bytes) {
    ensureDigestTable();
    LoadedEnvelope loaded;
    std::shared_ptr<stream::StreamFile> source = stream::StreamFile::fromBytes(Bytes(bytes.begin(), bytes.end()));
    // The text readers read the caller's bytes through a stream of their own.
    FilePtr text;
    auto textFile = [&]() -> FILE* {
        if (!text && !bytes.empty()) text = FilePtr(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
        return text.get();
    };
    loaded.streamed_ = readAnyForm(source, textFile, stream::Decoding::cmsFirst);
    loaded.keepCertificates();
    ERR_clear_error();
    return loaded;
}

}  // namespace halvard::envelope
