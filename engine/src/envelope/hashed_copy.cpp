#include "envelope/hashed_copy.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace halvard::envelope {
namespace {

// What the three parties share. Block n lives in buffer n % count; the
// reader reuses a buffer only once the hasher and the writer are both past
// the block it held.
struct Handover {
    explicit Handover(size_t buffers) : count(buffers), sizes(buffers) {}

    std::mutex lock;
    std::condition_variable changed;
    const size_t count;
    std::vector<size_t> sizes;
    size_t filled = 0;       // blocks read
    size_t hashed = 0;       // blocks added to the digest
    size_t written = 0;      // blocks the writer is done with
    bool readEnded = false;  // no block follows the last one filled
    bool hashEnded = false;  // every block filled is hashed
    bool failed = false;     // a digest update failed, or the writer gave up

    // Block n may go into its buffer: the block before it there is hashed
    // and written.
    bool canRead(size_t n) const { return hashed + count > n && written + count > n; }
    // True when block n can be taken; false when there is none to wait for.
    bool waitForBlock(std::unique_lock<std::mutex>& held, size_t n) {
        changed.wait(held, [&] { return failed || readEnded || filled > n; });
        return !failed && filled > n;
    }
};

// The reading thread: blocks 1, 2, ... into buffers that the other two are
// done with. Block 0 is read already.
void readBlocks(Handover& shared, std::vector<std::vector<unsigned char>>& buffers, const HashedCopy::Reader& read) {
    std::unique_lock<std::mutex> held(shared.lock);
    const size_t block = buffers[0].size();
    // A short read is the end of the input, or an error the caller sees.
    const bool firstWhole = shared.sizes[0] == block;
    for (size_t n = 1; firstWhole; ++n) {
        shared.changed.wait(held, [&] { return shared.failed || shared.canRead(n); });
        if (shared.failed) break;
        held.unlock();
        const size_t got = read(buffers[n % shared.count].data(), block);
        held.lock();
        if (got == 0) break;
        shared.sizes[n % shared.count] = got;
        shared.filled = n + 1;
        shared.changed.notify_all();
        if (got < block) break;
    }
    shared.readEnded = true;
    shared.changed.notify_all();
}

// The hashing thread: every block read, in order, into each digest.
void hashBlocks(Handover& shared, const std::vector<std::vector<unsigned char>>& buffers,
                const std::vector<EVP_MD_CTX*>& digests) {
    std::unique_lock<std::mutex> held(shared.lock);
    for (size_t n = 0; shared.waitForBlock(held, n); ++n) {
        const size_t size = shared.sizes[n % shared.count];
        held.unlock();
        bool added = true;
        for (EVP_MD_CTX* digest : digests)
            added = added && EVP_DigestUpdate(digest, buffers[n % shared.count].data(), size) == 1;
        held.lock();
        if (!added) {
            shared.failed = true;
            break;
        }
        shared.hashed = n + 1;
        shared.changed.notify_all();
    }
    shared.hashEnded = true;
    shared.changed.notify_all();
}

// The reading and the hashing thread for the life of one copy: joined on
// every way out.
class CopyThreads {
public:
    explicit CopyThreads(Handover& shared) : shared_(shared) {}
    ~CopyThreads() {
        {
            std::lock_guard<std::mutex> held(shared_.lock);
            if (!shared_.readEnded || !shared_.hashEnded) shared_.failed = true;
        }
        shared_.changed.notify_all();
        join();
    }
    CopyThreads(const CopyThreads&) = delete;
    CopyThreads& operator=(const CopyThreads&) = delete;

    bool start(std::vector<std::vector<unsigned char>>& buffers, const HashedCopy::Reader& read,
               const std::vector<EVP_MD_CTX*>& digests) {
        try {
            reading_ = std::thread(readBlocks, std::ref(shared_), std::ref(buffers), std::cref(read));
            hashing_ = std::thread(hashBlocks, std::ref(shared_), std::cref(buffers), std::cref(digests));
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Waits for both to end by themselves; true when every block read was
    // hashed.
    bool finish() {
        join();
        return !shared_.failed && shared_.hashed == shared_.filled;
    }

private:
    void join() {
        if (reading_.joinable()) reading_.join();
        if (hashing_.joinable()) hashing_.join();
    }

    Handover& shared_;
    std::thread reading_;
    std::thread hashing_;
};

// A stream read in blocks as fread gives them.
HashedCopy::Reader hashedCopyFileReader(FILE* input) {
    return [input](unsigned char* data, size_t size) { return fread(data, 1, size, input); };
}

}  // namespace

HashedCopy::HashedCopy(size_t block, size_t buffers)
    : block_(block), buffers_(buffers < 2 ? 2 : buffers, std::vector<unsigned char>(block)) {}

bool HashedCopy::readFirst(FILE* input) {
    readFirst(hashedCopyFileReader(input));
    return ferror(input) == 0;
}

void HashedCopy::readFirst(const Reader& read) { firstSize_ = read(buffers_[0].data(), block_); }

bool HashedCopy::run(FILE* input, EVP_MD_CTX* digest, const Writer& write) {
    return run(hashedCopyFileReader(input), std::vector<EVP_MD_CTX*>{digest}, write);
}

bool HashedCopy::run(const Reader& read, const std::vector<EVP_MD_CTX*>& digests, const Writer& write) {
    Handover shared(buffers_.size());
    shared.sizes[0] = firstSize_;
    shared.filled = 1;
    CopyThreads threads(shared);
    if (!threads.start(buffers_, read, digests)) return false;
    for (size_t n = 0;; ++n) {
        size_t size = 0;
        {
            std::unique_lock<std::mutex> held(shared.lock);
            if (!shared.waitForBlock(held, n)) {
                if (shared.failed) return false;
                break;
            }
            size = shared.sizes[n % shared.count];
        }
        if (!write(buffers_[n % shared.count].data(), size)) return false;
        {
            std::lock_guard<std::mutex> held(shared.lock);
            shared.written = n + 1;
        }
        shared.changed.notify_all();
    }
    return threads.finish();
}

}  // namespace halvard::envelope
