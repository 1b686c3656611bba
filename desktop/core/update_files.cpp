// Writing the updater and the root database: a temporary file beside the
// target, its mode set before any byte, every write and the flush checked,
// then one rename. The bytes come from a file, in pieces (or from memory).
#include "update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/posix/posix_file.h"
#include "platform/posix/replace_file.h"

namespace desktop {
namespace {

// The copy buffer's size. A copy never holds more than 64 KiB of the source at once.
constexpr size_t kUpdateCopyPiece = 64 * 1024;

// Reads with pread at explicit offsets, so the source descriptor's file position is neither used
// nor moved. A read returning 0 (the file ended before length) or an error fails the copy instead
// of looping forever.
bool copyRange(int from, uint64_t offset, uint64_t length, int to) {
    std::vector<char> piece(kUpdateCopyPiece);
    while (length > 0) {
        // Each pass takes at most one piece: a length of 150 KiB goes as 64, 64 and 22 KiB.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, piece.size()));
        const ssize_t got = platform::preadRetrying(from, piece.data(), n, static_cast<off_t>(offset));
        if (got <= 0 || !platform::writeAll(to, piece.data(), static_cast<size_t>(got))) return false;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// write fills the temporary file, given its descriptor.
template <class Write>
bool replaceWithMode(const std::string& path, mode_t mode, Write write) {
    // The temporary file is named beside the target, in the same folder, so the final rename stays
    // within one file system.
    platform::TempFile temp(path + ".XXXXXX");
    if (!temp.made()) return false;
    // The mode is set while the file is still empty, so no content ever sits under the temporary
    // file's default mode.
    if (fchmod(temp.fd(), mode) != 0) return false;
    if (!write(temp.fd())) return false;
    // The data is flushed and the close is checked before the rename, so the name never points at
    // bytes that failed to reach the disk.
    if (fsync(temp.fd()) != 0 || !temp.closeFd()) return false;
    if (rename(temp.path().c_str(), path.c_str()) != 0) return false;
    // keep() comes only after a successful rename.
    temp.keep();
    platform::syncFolderOf(path);
    return true;
}

}  // namespace

// An empty homeDir gives "" at once. The parent ".Ostrova" is made before "update", and either
// failing gives "".
std::string UpdaterFolder(const std::string& homeDir) {
    if (homeDir.empty()) return std::string();
    const std::string folder = homeDir + "/.Ostrova/update";
    if (!platform::ensurePrivateFolder(homeDir + "/.Ostrova") || !platform::ensurePrivateFolder(folder))
        return std::string();
    return folder;
}

std::string SaveUpdater(const std::string& folder, int fd, const SignedUpdater& updater) {
    if (folder.empty()) return std::string();
    const std::string path = folder + "/OstrovaUpdate.exe";
    // Mode 0700 lets only the owner read and run the updater. inFile chooses between copying the
    // program's range from fd and writing the in-memory bytes.
    const bool written = replaceWithMode(path, 0700, [&](int to) {
        return updater.inFile ? copyRange(fd, updater.programOffset, updater.programLength, to)
                              : platform::writeAll(to, updater.program.data(), updater.program.size());
    });
    return written ? path : std::string();
}

bool WriteFreshFile(const std::string& path, const unsigned char* bytes, size_t size) {
    // An existing file is removed first (a missing one is fine). With O_EXCL and O_NOFOLLOW the
    // open then fails if anything occupies the name again.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = platform::writeAll(fd, bytes, size);
    // The close result counts too. On any failure the partial file is unlinked, so the path ends
    // up holding all the bytes or nothing from this call.
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool InstallRootDatabase(const std::string& installedPath, const std::string& checkedPath) {
    if (installedPath.empty() || checkedPath.empty()) return false;
    // The checked file is opened once, and its size and bytes come from that same descriptor, so
    // what is copied is the file that was examined.
    const int fd = open(checkedPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info;
    // Only a regular, non-empty file is copied, and exactly st_size bytes as seen by fstat. The
    // installed file is not touched otherwise.
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                    replaceWithMode(installedPath, 0644,
                                    [&](int to) { return copyRange(fd, 0, static_cast<uint64_t>(info.st_size), to); });
    // The descriptor is closed on success and failure alike.
    close(fd);
    return ok;
}

}  // namespace desktop
