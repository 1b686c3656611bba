#include "common/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/posix/file_id.h"
#include "platform/posix/process_state.h"
#include "platform/posix/replace_file.h"

namespace halvard {
namespace {

// The stem of a name too long for a suffix of its own.
constexpr char kShortStem[] = ".ostrova";

// "<stem>.<pid>.XXXXXX": the writer's process id in the name, so that the
// next write of the output can tell a crashed writer's file from a live
// writer's.
std::string tempPattern(const std::string& stem) { return stem + "." + std::to_string(getpid()) + ".XXXXXX"; }

platform::TempFile makeTemp(const std::string& path) {
    platform::TempFile temp(tempPattern(path));
    // A name at the length limit leaves no room for the suffix.
    if (!temp.made() && errno == ENAMETOOLONG)
        return platform::TempFile(tempPattern(platform::folderOf(path) + "/" + kShortStem));
    return temp;
}

// The writer's id when name is exactly "<stem>.<digits>.XXXXXX" (mkstemp's
// six letters and digits); 0 otherwise.
pid_t leftoverWriter(const std::string& name, const std::string& stem) {
    if (name.size() < stem.size() + 9 || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') return 0;
    const size_t digits = stem.size() + 1;
    const size_t dot = name.size() - 7;
    if (dot <= digits || dot - digits > 9 || name[dot] != '.') return 0;
    for (size_t i = digits; i < dot; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return 0;
    return static_cast<pid_t>(std::strtol(name.c_str() + digits, nullptr, 10));
}

// Removes what writers of path that are gone left beside it (a kill, a
// crash, a power cut): this user's regular files of the temporary pattern,
// never one of a live process (this one's own included: another thread may
// be writing it). Gone: see platform::processGone.
void removeLeftovers(const std::string& path) {
    const std::string folder = platform::folderOf(path);
    const std::string stem = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        pid_t writer = leftoverWriter(name, stem);
        if (writer == 0) writer = leftoverWriter(name, kShortStem);
        if (writer <= 0 || writer == getpid()) continue;
        struct stat info;
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != geteuid() || !platform::processGone(writer))
            continue;
        unlinkat(dirFd, name.c_str(), 0);
    }
    closedir(dir);
}

}  // namespace

// Syncs the descriptor whenever asked, in its own thread, one sync at a time
// (requests made during a sync are served together by the next one), and
// then drops what that sync wrote from the page cache. Written pages then
// stay a few megabytes however large the output, and the writer finds free
// pages at once instead of waiting for reclaim (which took most of its time
// at 4 GiB; starting the write-out by ranges with sync_file_range and
// waiting for the one before was slower). The thread touches nothing but
// the descriptor.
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

    // Ends the thread after the round under way, if any. True when every
    // write-out succeeded: the kernel reports a write error once, and the
    // commit's own sync may not see it again.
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
            const bool written = writeBehind();
            held.lock();
            if (!written) {
                failed_ = true;
                return;
            }
        }
    }

    bool writeBehind() {
        // The writer appends: its position is what the kernel held before
        // the sync, all of it clean once the sync returns.
        const off_t end = lseek(fd_, 0, SEEK_CUR);
        if (end < 0 || fdatasync(fd_) != 0) return false;
        // Only a hint: the output is whole on disk either way.
        if (end > dropped_ && posix_fadvise(fd_, dropped_, end - dropped_, POSIX_FADV_DONTNEED) == 0) dropped_ = end;
        return true;
    }

    const int fd_;
    // Dropped from the page cache up to here.
    off_t dropped_ = 0;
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
    removeLeftovers(path);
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
