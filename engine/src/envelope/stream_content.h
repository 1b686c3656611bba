// The content octets of a signed envelope read straight from the file: the
// OCTET STRING is primitive or constructed (definite or indefinite pieces,
// nested), and the octets are its primitive pieces in order, exactly as the
// crypto library's decoder would gather them into memory.
#pragma once

#include <openssl/bio.h>

#include <cstdint>
#include <memory>

#include "common/ossl.h"
#include "envelope/stream_ber.h"
#include "envelope/stream_file.h"

namespace halvard {
namespace stream {

// The decoder's nesting bound for constructed strings: pieces may be
// constructed themselves down to this depth below the outer string.
constexpr unsigned kMaxStringNest = 5;

struct ContentPiece {
    uint64_t offset = 0;
    uint64_t length = 0;
};

class ContentWalker {
public:
    // offset: the header of the OCTET STRING; limit: the end of what holds it.
    ContentWalker(StreamFile& file, uint64_t offset, uint64_t limit);

    // The next non-empty piece; *done (and end()) once the string is over.
    BerResult next(ContentPiece* piece, bool* done);
    // Just past the string, valid once done.
    uint64_t end() const { return position_; }

private:
    struct Level {
        uint64_t end;
        bool indefinite;
    };

    StreamFile& file_;
    uint64_t offset_;
    uint64_t limit_;
    bool started_ = false;
    uint64_t position_ = 0;
    Level levels_[kMaxStringNest + 1] = {};
    unsigned depth_ = 0;
};

// Walks the whole string once, reading headers only: where it ends and how
// many content octets it holds.
BerResult scanContent(StreamFile& file, uint64_t offset, uint64_t limit, uint64_t* end, uint64_t* octets);

// A source BIO yielding the content octets. A read error, or a string that is
// no longer the one scanned (the file changed), makes BIO_read fail with -1,
// never a quiet end of data.
BioPtr openContentBio(std::shared_ptr<StreamFile> file, uint64_t offset, uint64_t limit, uint64_t expectedEnd);

}  // namespace stream
}  // namespace halvard
