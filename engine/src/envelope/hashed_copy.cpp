#include "envelope/hashed_copy.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace halvard::envelope {
namespace {

// Enough blocks that neither side waits for the other while both keep up;
// few enough that memory stays small.
constexpr size_t kBuffers = 8;

// What the two threads share. Block n lives in buffer n % kBuffers; the
// copying thread reuses a buffer only once the hashing thread is past it.
struct Handover {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<size_t> sizes = std::vector<size_t>(kBuffers);
    size_t filled = 0;  // blocks handed to the hashing thread
    size_t hashed = 0;  // blocks it has added to the digest
    bool finished = false;  // no block comes after the last one filled
    bool failed = false;    // a digest update failed, or the copy gave up
};

void hashBlocks(Handover& shared, const std::vector<std::vector<unsigned char>>& buffers, EVP_MD_CTX* digest) {
    std::unique_lock<std::mutex> held(shared.lock);
    for (size_t n = 0;; ++n) {
        shared.changed.wait(held, [&] { return shared.failed || shared.finished || shared.filled > n; });
        if (shared.failed || shared.filled <= n) return;
        const size_t index = n % kBuffers;
        const size_t size = shared.sizes[index];
        held.unlock();
        const bool added = EVP_DigestUpdate(digest, buffers[index].data(), size) == 1;
        held.lock();
        if (!added) shared.failed = true;
        shared.hashed = n + 1;
        shared.changed.notify_all();
        if (!added) return;
    }
}

// The hashing thread for the life of one copy: joined on every way out.
class HashingThread {
public:
    HashingThread(Handover& shared, const std::vector<std::vector<unsigned char>>& buffers, EVP_MD_CTX* digest)
        : shared_(shared) {
        try {
            thread_ = std::thread(hashBlocks, std::ref(shared), std::cref(buffers), digest);
        } catch (const std::system_error&) {
        }
    }
    ~HashingThread() { stop(false); }
    HashingThread(const HashingThread&) = delete;
    HashingThread& operator=(const HashingThread&) = delete;

    bool started() const { return thread_.joinable(); }

    // Ends the thread: after the blocks handed over are hashed when complete,
    // at once otherwise. True when every block was added to the digest.
    bool stop(bool complete) {
        {
            std::lock_guard<std::mutex> held(shared_.lock);
            if (complete) {
                shared_.finished = true;
            } else {
                shared_.failed = true;
            }
        }
        shared_.changed.notify_all();
        if (thread_.joinable()) thread_.join();
        return !shared_.failed && shared_.hashed == shared_.filled;
    }

private:
    Handover& shared_;
    std::thread thread_;
};

}  // namespace

HashedCopy::HashedCopy() : buffers_(kBuffers, std::vector<unsigned char>(kBlock)) {}

bool HashedCopy::readFirst(FILE* input) {
    firstSize_ = fread(buffers_[0].data(), 1, kBlock, input);
    return ferror(input) == 0;
}

bool HashedCopy::run(FILE* input, EVP_MD_CTX* digest, const Writer& write) {
    Handover shared;
    HashingThread hashing(shared, buffers_, digest);
    if (!hashing.started()) return false;
    size_t got = firstSize_;
    for (size_t n = 0; got > 0;) {
        const size_t index = n % kBuffers;
        {
            std::lock_guard<std::mutex> held(shared.lock);
            shared.sizes[index] = got;
            shared.filled = n + 1;
        }
        shared.changed.notify_all();
        if (!write(buffers_[index].data(), got)) return false;
        // A short read is the end of the input, or an error the caller sees.
        if (got < kBlock) break;
        ++n;
        {
            std::unique_lock<std::mutex> held(shared.lock);
            shared.changed.wait(held, [&] { return shared.failed || shared.hashed + kBuffers > n; });
            if (shared.failed) return false;
        }
        got = fread(buffers_[n % kBuffers].data(), 1, kBlock, input);
    }
    return hashing.stop(true);
}

}  // namespace halvard::envelope
