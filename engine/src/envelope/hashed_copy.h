// Content on its way from where it lies to where it goes (an input file into
// an attached envelope, an envelope's content into the content file): read
// in blocks into a few buffers taken in turn, by three parties at once. A
// reading thread reads each block, a hashing thread adds it to the digests,
// and the calling thread writes it out. The hash then
// costs only its own arithmetic, the copies in and out run beside it, and
// the signing takes about as long as the slowest of the three instead of
// their sum. The two threads touch nothing but the input stream, the buffers
// and the digest contexts (never the card, never the output) and have ended
// whenever run() returns.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

namespace halvard::envelope {

class HashedCopy {
public:
    // Writes size bytes at data; false stops the copy.
    using Writer = std::function<bool(const unsigned char* data, size_t size)>;

    // Fills up to size bytes at data, fewer only at the end of the input or
    // on a read error (which the caller's reader keeps for it to see).
    using Reader = std::function<size_t(unsigned char* data, size_t size)>;

    // buffers blocks of block bytes each.
    explicit HashedCopy(size_t block = kBlock, size_t buffers = kBuffers);
    HashedCopy(const HashedCopy&) = delete;
    HashedCopy& operator=(const HashedCopy&) = delete;

    // Reads the first block of input; false on a read error. Ask empty()
    // after it: an empty input has nothing to copy.
    bool readFirst(FILE* input);
    void readFirst(const Reader& read);
    bool empty() const { return firstSize_ == 0; }

    // The first block and every further block of input, each read in one
    // thread, added to digest in another and handed to write in this one. True
    // when the input was read to its end (or a short read ended it: the
    // caller checks the stream), every write succeeded and every digest
    // update did.
    bool run(FILE* input, EVP_MD_CTX* digest, const Writer& write);
    // The same with any reader, each block added to every one of digests.
    bool run(const Reader& read, const std::vector<EVP_MD_CTX*>& digests, const Writer& write);

    // Bytes read per block. Small enough that the buffers stay in the
    // processor's cache between the read, the hash and the write (blocks of a
    // megabyte gain nothing and take four times the memory).
    // Reads of a stream buffered with kBlock bytes or less go straight into
    // the blocks.
    static constexpr size_t kBlock = 256 * 1024;
    // Enough blocks that no party waits for another while all three keep up;
    // few enough that memory stays small and the blocks stay in the cache.
    static constexpr size_t kBuffers = 8;

private:
    size_t block_;
    std::vector<std::vector<unsigned char>> buffers_;
    size_t firstSize_ = 0;
};

}  // namespace halvard::envelope
