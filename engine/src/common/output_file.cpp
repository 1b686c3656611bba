#include "common/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/posix/file_id.h"
#include "platform/posix/replace_file.h"

namespace halvard {
namespace {

platform::TempFile makeTemp(const std::string& path) {
    platform::TempFile temp(path + ".XXXXXX");
    // A name at the length limit leaves no room for the suffix.
    if (!temp.made() && errno == ENAMETOOLONG) return platform::TempFile(platform::folderOf(path) + "/.ostrova.XXXXXX");
    return temp;
}

}  // namespace

// Syncs the descriptor whenever asked, in its own thread, one sync at a time:
// requests made during a sync are served together by the next one. The
// thread touches nothing but the descriptor.
class OutputFile::BackgroundSync {
public:
    explicit BackgroundSync(int fd) : fd_(fd) {}
    ~BackgroundSync() { stop(); }
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    bool start() {
        try {
            thread_ = std::thread(&BackgroundSync::serve, this);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void request() {
        {
            std::lock_guard<std::mutex> held(lock_);
            ++requested_;
        }
        changed_.notify_one();
    }

    // Ends the thread after the sync under way, if any. True when every
    // sync succeeded: the kernel reports a write error to one sync only,
    // and the commit's own sync may not see it again.
    bool stop() {
        {
            std::lock_guard<std::mutex> held(lock_);
            stopping_ = true;
        }
        changed_.notify_one();
        if (thread_.joinable()) thread_.join();
        return !failed_;
    }

private:
    void serve() {
        std::unique_lock<std::mutex> held(lock_);
        for (;;) {
            changed_.wait(held, [&] { return stopping_ || requested_ > served_; });
            if (stopping_) return;
            served_ = requested_;
            held.unlock();
            const bool synced = fdatasync(fd_) == 0;
            held.lock();
            if (!synced) {
                failed_ = true;
                return;
            }
        }
    }

    const int fd_;
    std::mutex lock_;
    std::condition_variable changed_;
    unsigned long requested_ = 0;
    unsigned long served_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path.empty()) return;
    temp_ = makeTemp(path);
    if (!temp_.made()) return;
    // mkstemp makes 0600; the output gets the mode a plain create gives.
    if (fchmod(temp_.fd(), 0666 & ~platform::currentUmask()) != 0 || (stream_ = fdopen(temp_.fd(), "wb")) == nullptr) {
        discard();
        return;
    }
    // The stream holds the descriptor now.
    temp_.releaseFd();
}

OutputFile::~OutputFile() { discard(); }

BIO* OutputFile::bio() {
    if (bio_ == nullptr && stream_ != nullptr) bio_ = BIO_new_fp(stream_, BIO_NOCLOSE);
    return bio_;
}

bool OutputFile::flush() {
    if (stream_ == nullptr) return false;
    const bool ok = bio_ == nullptr || BIO_flush(bio_) == 1;
    return fflush(stream_) == 0 && ok && ferror(stream_) == 0;
}

void OutputFile::startWriteback() {
    if (stream_ == nullptr) return;
    if (syncer_ == nullptr) {
        auto syncer = std::make_unique<BackgroundSync>(fileno(stream_));
        // Without a thread the commit's sync does it all.
        if (!syncer->start()) return;
        syncer_ = std::move(syncer);
    }
    syncer_->request();
}

bool OutputFile::commit() {
    if (stream_ == nullptr) return false;
    bool ok = bio_ == nullptr || BIO_flush(bio_) == 1;
    ok = fflush(stream_) == 0 && ok && ferror(stream_) == 0;
    if (syncer_ != nullptr) {
        ok = syncer_->stop() && ok;
        syncer_.reset();
    }
    ok = ok && fsync(fileno(stream_)) == 0;
    BIO_free(bio_);
    bio_ = nullptr;
    const bool closed = fclose(stream_) == 0;
    stream_ = nullptr;
    if (!ok || !closed || rename(temp_.path().c_str(), path_.c_str()) != 0) {
        discard();
        return false;
    }
    temp_.keep();
    platform::syncFolderOf(path_);
    return true;
}

void OutputFile::discard() {
    // Its thread uses the descriptor: ended before it is closed.
    syncer_.reset();
    BIO_free(bio_);
    bio_ = nullptr;
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
    // Closes and removes a file that was not committed.
    temp_ = platform::TempFile();
}

bool sameFile(const char* first, const char* second) { return platform::sameFile(first, second); }

}  // namespace halvard
