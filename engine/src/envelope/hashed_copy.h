// The content of an attached envelope on its way from the input file into
// the envelope: read in blocks into a few buffers taken in turn. A second
// thread reads each block and adds it to the digest, as a plain hash of the
// file would, block still in its processor's cache; meanwhile the calling
// thread writes the blocks already read out. Copy and hash then overlap, and
// the signing takes about as long as the slower of the two instead of their
// sum. The second thread touches nothing but the input stream, the buffers
// and the digest context (never the card, never the output) and has ended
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

    HashedCopy();
    HashedCopy(const HashedCopy&) = delete;
    HashedCopy& operator=(const HashedCopy&) = delete;

    // Reads the first block of input; false on a read error. Ask empty()
    // after it: an empty input has nothing to copy.
    bool readFirst(FILE* input);
    bool empty() const { return firstSize_ == 0; }

    // The first block and every further block of input, each read and added
    // to digest in the second thread and handed to write in this one. True
    // when the input was read to its end (or a short read ended it: the
    // caller checks the stream), every write succeeded and every digest
    // update did.
    bool run(FILE* input, EVP_MD_CTX* digest, const Writer& write);

    // Bytes read per block. Small enough that a block is still in the
    // processor's cache when it is hashed and copied out (blocks of a
    // megabyte cost twice the time of the copy).
    // Reads of a stream buffered with kBlock bytes or less go straight into
    // the blocks.
    static constexpr size_t kBlock = 256 * 1024;

private:
    std::vector<std::vector<unsigned char>> buffers_;
    size_t firstSize_ = 0;
};

}  // namespace halvard::envelope
