// Reading a CRL from a file with memory bounded by the few fields it has
// besides its revoked list. The walk takes DER as PEM decodes to it and as
// every CRL issuer writes it: definite lengths only.
#include "db/crl_file.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ber_element.h"
#include "core/engine_state.h"
#include "platform/posix/posix_file.h"
#include "platform/temp_folder.h"

namespace halvard {
namespace {

// The piece size of the cursor, the marker search, the PEM decoding and the signature digest.
constexpr size_t kCrlChunk = 64 * 1024;
// Hostile bounds: every field of a CRL but its revoked list is small, and so
// is each entry of the list.
constexpr uint64_t kMaxOutline = 1024 * 1024;
// Each revoked entry is decoded on its own, so an entry over 64 KiB is refused rather than
// buffered.
constexpr uint64_t kMaxEntry = 64 * 1024;
// The algorithms without a separate digest (RSASSA-PSS, EdDSA) are checked
// by OpenSSL over the whole CRL, so only up to this size.
constexpr uint64_t kWholeCheckCap = 16 * 1024 * 1024;

// Both markers are used without their terminator: every length below is sizeof - 1.
constexpr char kCrlPemBegin[] = "-----BEGIN X509 CRL-----";
constexpr char kCrlPemEnd[] = "-----END X509 CRL-----";

// O_TMPFILE makes a file with no name in folder, which disappears when its descriptor closes. Mode
// 0600 limits it to the owner.
int openUnnamedIn(const std::string& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without O_TMPFILE: a private name, gone at once.
    std::string pattern = folder + "/crl.XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    // Unlinking at once leaves only the descriptor, as with O_TMPFILE. A -1 here makes make() fall
    // back to the shared temp folder.
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

// A buffered forward reader over [0, end) of a file.
class CrlCursor {
public:
    // The cursor never reads at or past end, so the walk of an element never reads beyond the
    // limit it was given.
    CrlCursor(int fd, uint64_t end) : fd_(fd), end_(end), buffer_(kCrlChunk) {}

    uint64_t pos() const { return pos_; }
    uint64_t end() const { return end_; }

    // Hands out exactly count bytes or fails. pos_ counts bytes handed out, not bytes buffered.
    bool read(unsigned char* out, size_t count) {
        while (count > 0) {
            if (next_ == filled_ && !fill()) return false;
            const size_t n = std::min(count, filled_ - next_);
            memcpy(out, buffer_.data() + next_, n);
            next_ += n;
            pos_ += n;
            out += n;
            count -= n;
        }
        return true;
    }
    // Copies through a 4 KiB piece, so a long content is appended without a second full-size
    // buffer.
    bool append(std::string* out, uint64_t count) {
        unsigned char piece[4096];
        while (count > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof piece));
            if (!read(piece, n)) return false;
            out->append(reinterpret_cast<const char*>(piece), n);
            count -= n;
        }
        return true;
    }

private:
    // Refills only once the buffer is drained, so pos_ is also the file offset of the next unread
    // byte. For example, with end at 100,000 the first fill reads 65,536 bytes and the second
    // 34,464.
    bool fill() {
        if (pos_ >= end_) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), end_ - pos_));
        if (!platform::preadAll(fd_, buffer_.data(), want, pos_)) return false;
        next_ = 0;
        filled_ = want;
        return true;
    }

    int fd_;
    uint64_t end_;
    uint64_t pos_ = 0;
    std::vector<unsigned char> buffer_;
    size_t next_ = 0;
    size_t filled_ = 0;
};

// header keeps the bytes exactly as read, so kept fields are copied into the outline unchanged.
struct CrlElement {
    unsigned char tag = 0;
    uint64_t length = 0;
    std::string header;  // the tag and length bytes as read
};

// One definite-length header with a low tag number, header and content
// within limit (the end of the element around it).
bool readCrlHeader(CrlCursor& c, uint64_t limit, CrlElement* e) {
    unsigned char first[2];
    // High tag numbers (low five bits all set) and the indefinite length 0x80 are refused. For
    // example, 30 82 01 00 reads as a SEQUENCE of 256 bytes.
    if (!c.read(first, 2) || (first[0] & 0x1f) == 0x1f || first[1] == 0x80) return false;
    e->tag = first[0];
    e->header.assign(reinterpret_cast<const char*>(first), 2);
    if (first[1] < 0x80) {
        e->length = first[1];
    } else {
        const size_t count = first[1] & 0x7f;
        // More than eight length bytes cannot fit the uint64_t length.
        if (count > 8) return false;
        unsigned char bytes[8];
        if (!c.read(bytes, count)) return false;
        e->header.append(reinterpret_cast<const char*>(bytes), count);
        e->length = 0;
        for (size_t i = 0; i < count; ++i) {
            // Refuses a shift that would push bits out of the top byte.
            if (e->length >> 56) return false;
            e->length = (e->length << 8) | bytes[i];
        }
    }
    // Written as a subtraction so pos plus length cannot overflow. For example, at pos 10 with
    // limit 300, a length of 290 passes and 291 is refused.
    return c.pos() <= limit && e->length <= limit - c.pos();
}

// Wraps content in a tag and a DER length, used to rebuild the TBS and the outer sequence.
std::string derTlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    ber::appendDefiniteLength(&out, content.size());
    return out + content;
}

// The walk of a DER CRL from offset 0; exact: nothing may follow it.
std::optional<CrlOnDisk> walkDer(CrlFile der, uint64_t fileSize, const ASN1_INTEGER* serial, bool exact) {
    CrlOnDisk crl;
    CrlCursor c(der.fd(), fileSize);
    CrlElement outer;
    // The outer element must be a SEQUENCE within the file. With exact set, the file must end
    // where that SEQUENCE does.
    if (!readCrlHeader(c, fileSize, &outer) || outer.tag != 0x30) return std::nullopt;
    const uint64_t outerEnd = c.pos() + outer.length;
    if (exact && outerEnd != fileSize) return std::nullopt;

    // tbsOffset is where the TBS header starts, so tbsOffset and tbsSize cover exactly the signed
    // bytes that verifyCrlSignature digests from the file.
    crl.tbsOffset = c.pos();
    CrlElement tbs;
    if (!readCrlHeader(c, outerEnd, &tbs) || tbs.tag != 0x30) return std::nullopt;
    const uint64_t tbsEnd = c.pos() + tbs.length;
    crl.tbsSize = tbsEnd - crl.tbsOffset;

    std::string fields;  // the signed part without the revoked list
    std::string signedAlgorithm;
    // Counts the SEQUENCEs of the TBS. Version, times and the [0] extensions carry other tags, so
    // the third SEQUENCE can only be the revoked list.
    int sequences = 0;
    while (c.pos() < tbsEnd) {
        CrlElement e;
        if (!readCrlHeader(c, tbsEnd, &e)) return std::nullopt;
        // algorithm, issuer, then the revoked list
        if (e.tag == 0x30 && ++sequences == 3) {
            const uint64_t listEnd = c.pos() + e.length;
            std::string kept;
            for (int index = 0; c.pos() < listEnd; ++index) {
                CrlElement entry;
                // Each entry must be a SEQUENCE no larger than kMaxEntry, lying within the list.
                if (!readCrlHeader(c, listEnd, &entry) || entry.tag != 0x30 || entry.length > kMaxEntry)
                    return std::nullopt;
                std::string bytes = entry.header;
                if (!c.append(&bytes, entry.length)) return std::nullopt;
                const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
                // Every entry is decoded, so one malformed entry anywhere rejects the whole CRL,
                // even when serial is NULL.
                X509RevokedPtr revoked(d2i_X509_REVOKED(nullptr, &p, static_cast<long>(bytes.size())));
                if (!revoked) return std::nullopt;
                // Only the first match is kept. position is its index in the list, e.g. 2 for the
                // third entry, and stays negative when nothing matches.
                if (crl.position < 0 && serial != nullptr &&
                    ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(revoked.get()), serial) == 0) {
                    crl.position = index;
                    kept = std::move(bytes);
                }
            }
            // The outline's revoked list holds at most that one entry. Without a match the list is
            // left out altogether.
            if (!kept.empty()) fields += derTlv(0x30, kept);
            continue;
        }
        // Bounds the other TBS fields, together with the kept entry, by kMaxOutline, so the
        // outline's memory does not grow with the revoked list.
        if (fields.size() + e.header.size() + e.length > kMaxOutline) return std::nullopt;
        const size_t at = fields.size();
        fields += e.header;
        if (!c.append(&fields, e.length)) return std::nullopt;
        // The first SEQUENCE is the algorithm inside the signed part, kept whole to compare with
        // the outer one.
        if (e.tag == 0x30 && sequences == 1) signedAlgorithm = fields.substr(at);
    }
    // The signature algorithm and value.
    if (outerEnd - c.pos() > kMaxOutline) return std::nullopt;
    std::string rest;
    if (!c.append(&rest, outerEnd - c.pos())) return std::nullopt;

    // Rebuilds a small CRL from the kept fields and the file's algorithm and signature. Its
    // signature does not cover this TBS; it serves to read the fields, and verifyCrlSignature
    // checks the signature over the file's own TBS bytes.
    const std::string outline = derTlv(0x30, derTlv(0x30, fields) + rest);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(outline.data());
    crl.outline.reset(d2i_X509_CRL(nullptr, &p, static_cast<long>(outline.size())));
    // Bytes left after the parsed CRL are refused too. The error queue is cleared so this failure
    // leaves no texts for later calls.
    if (!crl.outline || p != reinterpret_cast<const unsigned char*>(outline.data()) + outline.size()) {
        ERR_clear_error();
        return std::nullopt;
    }
    // OpenSSL 3.0 has no getter of the signed algorithm: decoded here.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(signedAlgorithm.data());
    X509AlgorPtr inner(d2i_X509_ALGOR(nullptr, &a, static_cast<long>(signedAlgorithm.size())));
    const X509_ALGOR* outerAlgorithm = nullptr;
    X509_CRL_get0_signature(crl.outline.get(), nullptr, &outerAlgorithm);
    // An inner algorithm that is missing or undecodable counts as different, and
    // verifyCrlSignature then returns 0.
    crl.sameAlgorithm = inner && X509_ALGOR_cmp(inner.get(), outerAlgorithm) == 0;
    ERR_clear_error();
    // derSize is where the outer element ends. Without exact, the file may go on past it.
    crl.derSize = outerEnd;
    // The result takes over the DER file, which wholeCrl, writePem and verifyCrlSignature read
    // later.
    crl.der = std::move(der);
    return crl;
}

// The first offset of marker in the file, at a line's start when asked.
std::optional<uint64_t> findMarker(int fd, uint64_t size, const char* marker, bool atLineStart) {
    const size_t m = strlen(marker);
    // One chunk plus the marker length, so consecutive pieces overlap by m bytes and a marker
    // split between two reads is still found.
    std::vector<unsigned char> buffer(kCrlChunk + m);
    for (uint64_t base = 0; base < size;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - base));
        if (!platform::preadAll(fd, buffer.data(), want, base)) return std::nullopt;
        const unsigned char* end = buffer.data() + want;
        for (const unsigned char* p = buffer.data(); p < end; ++p) {
            p = static_cast<const unsigned char*>(memmem(p, static_cast<size_t>(end - p), marker, m));
            if (p == nullptr) break;
            // A match at the very start was seen in the previous piece.
            if (p == buffer.data() && base > 0) continue;
            // A line start is offset 0 of the file or the byte after a '\n'. For example,
            // "x-----BEGIN X509 CRL-----" does not count when atLineStart is set.
            if (!atLineStart || (base == 0 && p == buffer.data()) || p[-1] == '\n')
                return base + static_cast<uint64_t>(p - buffer.data());
        }
        // Stops after the piece that reaches the end of the file.
        if (base + want >= size) break;
        // For example, with a 65,536-byte chunk and a 24-byte marker, the first piece reads 65,560
        // bytes and the second starts at 65,536.
        base += want - m;
    }
    return std::nullopt;
}

// The base64 body of the PEM block whose begin line starts at offset, decoded
// into a new file; its data ends at the first '-' (the end line).
std::optional<CrlFile> decodePemBlock(int fd, uint64_t size, uint64_t offset) {
    CrlCursor c(fd, size);
    // Moves to offset by reading through the cursor a chunk at a time. The skip buffer is never
    // larger than the distance.
    std::vector<unsigned char> skip(static_cast<size_t>(std::min<uint64_t>(offset, kCrlChunk)));
    for (uint64_t left = offset; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, skip.size()));
        if (!c.read(skip.data(), n)) return std::nullopt;
        left -= n;
    }
    // Reads past the marker's bytes without comparing them; callers have already found the marker
    // at offset.
    unsigned char marker[sizeof kCrlPemBegin - 1];
    if (!c.read(marker, sizeof marker)) return std::nullopt;
    // Only white space may follow the marker on its line.
    for (unsigned char ch = 0; ch != '\n';) {
        // A line with no '\n' before the file ends, or with any other byte after the marker, is
        // refused. '\r' lets CRLF files through.
        if (!c.read(&ch, 1) || (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t')) return std::nullopt;
    }

    CrlFile der = CrlFile::make();
    if (!der.made()) return std::nullopt;
    using EncodeCtxPtr = std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)>;
    EncodeCtxPtr ctx(EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
    if (!ctx) return std::nullopt;
    EVP_DecodeInit(ctx.get());
    std::vector<unsigned char> in(kCrlChunk);
    std::vector<unsigned char> out(kCrlChunk);
    // EVP_DecodeUpdate returns 1 while it expects more, 0 once it meets the '-' that ends the
    // data, and -1 on bad input.
    int state = 1;
    // Stops at state 0, so nothing after the end line is ever decoded.
    while (state == 1 && c.pos() < size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), size - c.pos()));
        if (!c.read(in.data(), n)) return std::nullopt;
        int produced = 0;
        state = EVP_DecodeUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(n));
        if (state < 0 || !platform::writeAll(der.fd(), out.data(), static_cast<size_t>(produced))) return std::nullopt;
    }
    // Without its end line the block is not a PEM block.
    if (state != 0) return std::nullopt;
    // Writes out any decoded bytes the context still holds.
    int produced = 0;
    if (EVP_DecodeFinal(ctx.get(), out.data(), &produced) < 0 ||
        !platform::writeAll(der.fd(), out.data(), static_cast<size_t>(produced)))
        return std::nullopt;
    return der;
}

}  // namespace

CrlFile::~CrlFile() {
    if (fd_ >= 0) close(fd_);
}

// Moving leaves the source at -1, so only one object closes the descriptor.
CrlFile::CrlFile(CrlFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

CrlFile& CrlFile::operator=(CrlFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

CrlFile CrlFile::make() {
    CrlFile file;
    // The file goes into the folder holding the per-user cache file. For example,
    // "/home/u/.Ostrova/crl.db" gives "/home/u/.Ostrova", and a cache directly under the root
    // gives "/".
    if (const char* cache = engine::crlCachePath(); cache != nullptr && *cache != '\0') {
        std::string folder(cache);
        const size_t slash = folder.rfind('/');
        if (slash != std::string::npos) file.fd_ = openUnnamedIn(slash == 0 ? "/" : folder.substr(0, slash));
    }
    // Without a cache path, or when its folder fails, the shared temp folder is tried. fd_ stays
    // -1 if that fails too.
    if (file.fd_ < 0) file.fd_ = openUnnamedIn(platform::sharedTempFolder());
    return file;
}

uint64_t CrlFile::size() const {
    struct stat info;
    // A file that was never opened, or that cannot be stat'ed, reports size 0.
    if (fd_ < 0 || fstat(fd_, &info) != 0) return 0;
    return static_cast<uint64_t>(info.st_size);
}

std::optional<CrlOnDisk> readReceivedCrl(CrlFile received, const ASN1_INTEGER* serial, CrlForm* form) {
    const uint64_t size = received.size();
    // Taken as PEM when a begin marker appears anywhere and the first end marker comes after it.
    // Anything else is walked as DER.
    const std::optional<uint64_t> begin = findMarker(received.fd(), size, kCrlPemBegin, false);
    const std::optional<uint64_t> end = begin ? findMarker(received.fd(), size, kCrlPemEnd, false) : std::nullopt;
    if (begin && end && *begin < *end) {
        *form = CrlForm::pem;
        // Decodes the first begin marker at a line start, which may lie after the first match
        // found anywhere. With none, the input is refused, though form already says pem.
        const std::optional<uint64_t> line = findMarker(received.fd(), size, kCrlPemBegin, true);
        if (!line) return std::nullopt;
        std::optional<CrlFile> der = decodePemBlock(received.fd(), size, *line);
        if (!der) return std::nullopt;
        // The received file is closed once decoded, so only the DER copy stays open.
        received = CrlFile();
        const uint64_t derSize = der->size();
        return walkDer(std::move(*der), derSize, serial, false);
    }
    *form = CrlForm::der;
    return walkDer(std::move(received), size, serial, false);
}

std::optional<CrlOnDisk> readDerCrl(CrlFile der, const ASN1_INTEGER* serial) {
    const uint64_t size = der.size();
    return walkDer(std::move(der), size, serial, false);
}

std::optional<CrlOnDisk> readStoredCrl(CrlFile pem, const ASN1_INTEGER* serial) {
    const uint64_t size = pem.size();
    unsigned char first[sizeof kCrlPemBegin - 1];
    // A stored row must start with the begin marker at offset 0, as writePem writes it. Anything
    // else is refused before decoding.
    if (size < sizeof first || !platform::preadAll(pem.fd(), first, sizeof first, 0) ||
        memcmp(first, kCrlPemBegin, sizeof first) != 0)
        return std::nullopt;
    std::optional<CrlFile> der = decodePemBlock(pem.fd(), size, 0);
    if (!der) return std::nullopt;
    pem = CrlFile();
    const uint64_t derSize = der->size();
    // exact: the decoded bytes must be one CRL with nothing after it.
    return walkDer(std::move(*der), derSize, serial, true);
}

X509CrlPtr wholeCrl(const CrlOnDisk& crl, uint64_t cap) {
    // cap bounds the bytes read into memory: verifyCrlSignature passes 16 MiB, and the cache's
    // inMemory passes no limit.
    if (!crl.der.made() || crl.derSize > cap) return nullptr;
    std::string bytes(static_cast<size_t>(crl.derSize), '\0');
    if (!platform::preadAll(crl.der.fd(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), 0))
        return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    X509CrlPtr whole(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
    // Clears the queue so a failed parse leaves no error texts for later calls.
    if (!whole) ERR_clear_error();
    return whole;
}

// Mirrors writePem: 64 characters and a newline per 48 DER bytes, a shorter last line, and the two
// marker lines. For example, 100 bytes give 130+9=139 body bytes and 24+1+139+22+1=187 in all.
uint64_t pemSizeOf(uint64_t derSize) {
    const uint64_t lines = derSize / 48;
    const uint64_t rest = derSize % 48;
    const uint64_t body = lines * 65 + (rest != 0 ? 4 * ((rest + 2) / 3) + 1 : 0);
    return (sizeof kCrlPemBegin - 1) + 1 + body + (sizeof kCrlPemEnd - 1) + 1;
}

bool writePem(const CrlOnDisk& crl, const std::function<bool(const char*, size_t)>& sink) {
    using EncodeCtxPtr = std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)>;
    EncodeCtxPtr ctx(EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
    if (!ctx || !sink(kCrlPemBegin, sizeof kCrlPemBegin - 1) || !sink("\n", 1)) return false;
    EVP_EncodeInit(ctx.get());
    // 48 bytes make one line: whole lines per piece.
    std::vector<unsigned char> in(48 * 1024);
    // Room for 1,024 whole lines of 65 characters, plus slack for what the context carries over
    // between calls.
    std::vector<unsigned char> out(in.size() / 48 * 65 + 130);
    // The DER is read from the file in pieces, never whole. A sink that returns false stops the
    // writing and makes writePem return false.
    for (uint64_t offset = 0; offset < crl.derSize;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), crl.derSize - offset));
        if (!platform::preadAll(crl.der.fd(), in.data(), n, offset)) return false;
        offset += n;
        int produced = 0;
        if (EVP_EncodeUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(n)) != 1 ||
            !sink(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced)))
            return false;
    }
    int produced = 0;
    // Emits the last, partial line with its newline.
    EVP_EncodeFinal(ctx.get(), out.data(), &produced);
    return sink(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(produced)) &&
           sink(kCrlPemEnd, sizeof kCrlPemEnd - 1) && sink("\n", 1);
}

// Returns 1 for a valid signature, 0 for a mismatch and -1 for an error, like X509_CRL_verify.
int verifyCrlSignature(const CrlOnDisk& crl, EVP_PKEY* key) {
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_CRL_get0_signature(crl.outline.get(), &signature, &algorithm);
    // As X509_CRL_verify: the algorithm signed must be the one used.
    if (!crl.sameAlgorithm) return 0;
    // A signature bit string with unused trailing bits is refused as an error.
    if (signature->flags & 0x7) return -1;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    int digestNid = NID_undef;
    int keyNid = NID_undef;
    // Splits the signature algorithm into its digest and key type. An algorithm OpenSSL does not
    // know gives -1.
    if (OBJ_find_sigid_algs(OBJ_obj2nid(object), &digestNid, &keyNid) != 1) return -1;
    if (digestNid == NID_undef) {
        X509CrlPtr whole = wholeCrl(crl, kWholeCheckCap);
        // A CRL over kWholeCheckCap gives -1 on this path.
        return whole ? X509_CRL_verify(whole.get(), key) : -1;
    }
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    // The key's type must be the algorithm's, e.g. an RSA key for sha256WithRSAEncryption.
    if (digest == nullptr || EVP_PKEY_type(keyNid) != EVP_PKEY_get_base_id(key)) return -1;
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key) != 1) return -1;
    std::vector<unsigned char> piece(kCrlChunk);
    // Digests exactly the file's TBS bytes, from tbsOffset for tbsSize bytes, in 64 KiB pieces.
    for (uint64_t offset = crl.tbsOffset, left = crl.tbsSize; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (!platform::preadAll(crl.der.fd(), piece.data(), n, offset) ||
            EVP_DigestVerifyUpdate(ctx.get(), piece.data(), n) != 1)
            return -1;
        offset += n;
        left -= n;
    }
    const int verdict = EVP_DigestVerifyFinal(ctx.get(), signature->data, static_cast<size_t>(signature->length));
    // Every negative verdict becomes -1.
    return verdict > 0 ? 1 : verdict == 0 ? 0 : -1;
}

}  // namespace halvard
