#include "envelope/hashed_copy.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace halvard::envelope {
namespace {

// Enough blocks that neither thread waits for the other while both keep up;
// few enough that memory stays small.
constexpr size_t kBuffers = 8;

// What the two threads share. Block n lives in buffer n % kBuffers; the
// reading thread reuses a buffer only once the writing thread is past it.
struct Handover {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<size_t> sizes = std::vector<size_t>(kBuffers);
    size_t filled = 0;      // blocks read and handed to the writer
    size_t written = 0;     // blocks the writer is done with
    bool finished = false;  // the last block is read and every block hashed
    bool failed = false;    // a digest update failed, or the writer gave up
};

// The second thread: adds each block to the digest and reads the next one
// into a buffer the writer is done with. Block 0 is handed over already.
void readAndHash(Handover& shared, std::vector<std::vector<unsigned char>>& buffers, FILE* input, EVP_MD_CTX* digest) {
    std::unique_lock<std::mutex> held(shared.lock);
    for (size_t n = 0;; ++n) {
        const size_t size = shared.sizes[n % kBuffers];
        held.unlock();
        const bool added = EVP_DigestUpdate(digest, buffers[n % kBuffers].data(), size) == 1;
        held.lock();
        if (!added) shared.failed = true;
        // A short read is the end of the input, or an error the caller sees.
        if (!added || size < HashedCopy::kBlock) break;
        shared.changed.wait(held, [&] { return shared.failed || shared.written + kBuffers > n + 1; });
        if (shared.failed) break;
        held.unlock();
        const size_t got = fread(buffers[(n + 1) % kBuffers].data(), 1, HashedCopy::kBlock, input);
        held.lock();
        if (got == 0) break;
        shared.sizes[(n + 1) % kBuffers] = got;
        shared.filled = n + 2;
        shared.changed.notify_all();
    }
    shared.finished = true;
    shared.changed.notify_all();
}

// The second thread for the life of one copy: joined on every way out.
class ReadingThread {
public:
    ReadingThread(Handover& shared, std::vector<std::vector<unsigned char>>& buffers, FILE* input, EVP_MD_CTX* digest)
        : shared_(shared) {
        try {
            thread_ = std::thread(readAndHash, std::ref(shared), std::ref(buffers), input, digest);
        } catch (const std::system_error&) {
        }
    }
    ~ReadingThread() { stop(); }
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

    bool started() const { return thread_.joinable(); }

    // Ends the thread; it stops at once unless it has finished. True when
    // it had finished, every block hashed.
    bool stop() {
        {
            std::lock_guard<std::mutex> held(shared_.lock);
            if (!shared_.finished) shared_.failed = true;
        }
        shared_.changed.notify_all();
        if (thread_.joinable()) thread_.join();
        return !shared_.failed;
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
    shared.sizes[0] = firstSize_;
    shared.filled = 1;
    ReadingThread reading(shared, buffers_, input, digest);
    if (!reading.started()) return false;
    for (size_t n = 0;; ++n) {
        size_t size = 0;
        {
            std::unique_lock<std::mutex> held(shared.lock);
            shared.changed.wait(held, [&] { return shared.failed || shared.finished || shared.filled > n; });
            if (shared.failed) return false;
            if (shared.filled <= n) break;
            size = shared.sizes[n % kBuffers];
        }
        if (!write(buffers_[n % kBuffers].data(), size)) return false;
        {
            std::lock_guard<std::mutex> held(shared.lock);
            shared.written = n + 1;
        }
        shared.changed.notify_all();
    }
    return reading.stop();
}

}  // namespace halvard::envelope
