/*
 * Reads a possibly constructed OCTET STRING from the file as its primitive pieces, in order.
 * ContentWalker keeps an explicit stack of open constructed levels and hands out one non-empty
 * piece per call. scanContent runs one walk over headers only, to learn where the string ends and
 * how many octets it holds. openContentBio runs a second walk inside a source BIO that copies the
 * pieces' bytes. It fails unless that walk ends where the scan said, so the scan's end must be
 * taken first and passed in.
 */
#include "envelope/stream_content.h"

#include <fcntl.h>

namespace halvard {
namespace stream {

ContentWalker::ContentWalker(StreamFile& file, uint64_t offset, uint64_t limit)
    : file_(file), offset_(offset), limit_(limit) {}

BerResult ContentWalker::next(ContentPiece* piece, bool* done) {
    *done = false;
    // The first call reads the outer header. A primitive string is a single piece, or an immediate
    // end when it is empty. A constructed one becomes level 0 of the stack.
    if (!started_) {
        started_ = true;
        BerHeader outer;
        BerResult result = readBerHeader(file_, offset_, limit_, &outer);
        if (result != BerResult::ok) return result;
        if (!outer.constructed) {
            position_ = outer.end();
            if (outer.length > 0) {
                *piece = {outer.contentOffset(), outer.length};
                return BerResult::ok;
            }
            *done = true;
            return BerResult::ok;
        }
        // An indefinite outer string is bounded by limit_, so its end-of-contents must appear
        // before the enclosing element ends.
        levels_[0] = {outer.indefinite ? limit_ : outer.end(), outer.indefinite};
        depth_ = 1;
        position_ = outer.contentOffset();
    }
    // The decoder's gathering loop (any tag, EOC only where a level is
    // indefinite, a definite level filled exactly), kept as an explicit stack.
    while (depth_ > 0) {
        Level& level = levels_[depth_ - 1];
        // A definite level whose bytes are used up is popped. Reaching the bound of an indefinite
        // level means its end-of-contents never came.
        if (position_ >= level.end) {
            if (level.indefinite) return BerResult::malformed;  // no end-of-contents
            --depth_;
            continue;
        }
        bool eoc = false;
        BerResult result = atEndOfContents(file_, position_, level.end, &eoc);
        if (result != BerResult::ok) return result;
        // An end-of-contents inside a definite level is refused, as the decoder does.
        if (eoc) {
            if (!level.indefinite) return BerResult::malformed;
            position_ += 2;
            --depth_;
            continue;
        }
        BerHeader inner;
        result = readBerHeader(file_, position_, level.end, &inner);
        if (result != BerResult::ok) return result;
        if (inner.constructed) {
            // depth_ - 1 counts the constructed levels below the outer string. At depth 6, with
            // five nested levels, one more constructed piece is refused, so levels_
            // (kMaxStringNest + 1 slots) never overflows.
            if (depth_ - 1 >= kMaxStringNest) return BerResult::malformed;
            // A nested indefinite piece may run up to its parent level's end and no further.
            levels_[depth_] = {inner.indefinite ? level.end : inner.end(), inner.indefinite};
            ++depth_;
            position_ = inner.contentOffset();
            continue;
        }
        position_ = inner.end();
        // Empty primitive pieces are skipped by looping again, so callers never receive a
        // zero-length piece.
        if (inner.length > 0) {
            *piece = {inner.contentOffset(), inner.length};
            return BerResult::ok;
        }
    }
    *done = true;
    return BerResult::ok;
}

namespace {

// The walk over large pieces reads a few bytes every so often, which the
// kernel takes for random reads and fetches one small read at a time. Asked
// for ahead in large steps instead, the disk streams them in, and the
// content read after the walk finds them in the page cache.
constexpr uint64_t kScanAhead = 8 << 20;

}  // namespace

BerResult scanContent(StreamFile& file, uint64_t offset, uint64_t limit, uint64_t* end, uint64_t* octets) {
    ContentWalker walker(file, offset, limit);
    *octets = 0;
    // asked is the furthest offset already advised. When a piece's end plus half a step passes it,
    // the next 8 MiB from asked is requested. For example, a 1 MiB piece at offset 100 ends before
    // 100 + 4 MiB, which is past asked = 100, so [100, 100 + 8 MiB) is advised and asked becomes
    // 100 + 8 MiB.
    uint64_t asked = offset;
    for (;;) {
        ContentPiece piece;
        bool done = false;
        BerResult result = walker.next(&piece, &done);
        if (result != BerResult::ok) return result;
        if (done) break;
        *octets += piece.length;
        // Only files with a descriptor get the hint. Its result is ignored because it only affects
        // speed.
        if (file.fd() >= 0 && piece.offset + piece.length + kScanAhead / 2 > asked && asked < limit) {
            (void)posix_fadvise(file.fd(), static_cast<off_t>(asked), static_cast<off_t>(kScanAhead),
                                POSIX_FADV_WILLNEED);
            asked += kScanAhead;
        }
    }
    *end = walker.end();
    return BerResult::ok;
}

namespace {

struct ContentSource {
    std::shared_ptr<StreamFile> file;
    ContentWalker walker;
    uint64_t expectedEnd;
    // The offset and length advance as bytes are copied, so a piece larger than one read is served
    // across several calls.
    ContentPiece piece;  // what is left of the current piece
    bool finished = false;
    bool failed = false;

    ContentSource(std::shared_ptr<StreamFile> f, uint64_t offset, uint64_t limit, uint64_t end)
        : file(std::move(f)), walker(*file, offset, limit), expectedEnd(end) {}

    // Up to size octets; 0 at the end, -1 on failure.
    int read(unsigned char* out, int size) {
        // Once failed, every later read reports -1 again rather than a misleading end of data.
        if (failed) return -1;
        int done = 0;
        while (done < size) {
            if (piece.length == 0) {
                if (finished) break;
                bool over = false;
                if (walker.next(&piece, &over) != BerResult::ok) return fail();
                if (over) {
                    // The walk ending anywhere other than the scanned end means the file changed
                    // since the scan.
                    if (walker.end() != expectedEnd) return fail();
                    finished = true;
                    // After the end, each read returns what it copied so far, and 0 once nothing
                    // is left.
                    piece = {};
                    break;
                }
            }
            // Each copy is bounded by the room left in out and by what remains of the piece.
            size_t take = static_cast<size_t>(size - done);
            if (piece.length < take) take = static_cast<size_t>(piece.length);
            if (!file->read(piece.offset, out + done, take)) return fail();
            piece.offset += take;
            piece.length -= take;
            done += static_cast<int>(take);
        }
        return done;
    }

    int fail() {
        failed = true;
        return -1;
    }
};

int sourceRead(BIO* bio, char* out, int size) {
    // Retry flags are cleared so that 0 and -1 are final to the caller, never "try again".
    BIO_clear_retry_flags(bio);
    auto* source = static_cast<ContentSource*>(BIO_get_data(bio));
    if (source == nullptr || out == nullptr || size <= 0) return 0;
    return source->read(reinterpret_cast<unsigned char*>(out), size);
}

long sourceCtrl(BIO* bio, int command, long, void*) {
    auto* source = static_cast<ContentSource*>(BIO_get_data(bio));
    switch (command) {
        case BIO_CTRL_EOF:
            // End of data is only reported once the walk is over and no bytes of a piece are
            // pending.
            return source == nullptr || (source->finished && source->piece.length == 0) ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;
        default:
            return 0;
    }
}

int sourceDestroy(BIO* bio) {
    // The BIO owns the ContentSource. Freeing the BIO deletes it and drops its reference to the
    // file.
    delete static_cast<ContentSource*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

const BIO_METHOD* contentMethod() {
    // The method is built once and shared by every content BIO. It stays null if creation failed,
    // and openContentBio then returns null.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "envelope content");
        if (m != nullptr) {
            BIO_meth_set_read(m, sourceRead);
            BIO_meth_set_ctrl(m, sourceCtrl);
            BIO_meth_set_destroy(m, sourceDestroy);
        }
        return m;
    }();
    return method;
}

}  // namespace

BioPtr openContentBio(std::shared_ptr<StreamFile> file, uint64_t offset, uint64_t limit, uint64_t expectedEnd) {
    const BIO_METHOD* method = contentMethod();
    if (method == nullptr || !file) return nullptr;
    BioPtr bio(BIO_new(method));
    if (!bio) return nullptr;
    // From here the BIO owns the source. Its shared_ptr keeps the file open for as long as the BIO
    // lives.
    BIO_set_data(bio.get(), new ContentSource(std::move(file), offset, limit, expectedEnd));
    BIO_set_init(bio.get(), 1);
    return bio;
}

}  // namespace stream
}  // namespace halvard
