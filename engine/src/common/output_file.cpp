#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    const int fd = fileno(stream_);
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end <= writtenBack_) return;
    // Its answer does not matter: a write that fails shows in the sync.
    (void)sync_file_range(fd, writtenBack_, end - writtenBack_, SYNC_FILE_RANGE_WRITE);
    writtenBack_ = end;
}

bool OutputFile::commit() {
    if (stream_ == nullptr) return false;
    bool ok = bio_ == nullptr || BIO_flush(bio_) == 1;
    ok = fflush(stream_) == 0 && ok && ferror(stream_) == 0;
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
    BIO_free(bio_);
    bio_ = nullptr;
    if (stream_ != nullptr) fclose(stream_);
    stream_ = nullptr;
    // Closes and removes a file that was not committed.
    temp_ = platform::TempFile();
}

bool sameFile(const char* first, const char* second) { return platform::sameFile(first, second); }

}  // namespace halvard
