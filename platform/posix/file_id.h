// Which file a name or a descriptor is (its device and inode): the one test
// of "the same file under two names" and "still the file that was opened",
// which a comparison of path texts cannot make.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace platform {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;

    static FileId of(const struct stat& info) { return {info.st_dev, info.st_ino}; }
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// The file path names, links followed (stat); none when it cannot be read.
inline std::optional<FileId> fileIdOf(const char* path) {
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0) return std::nullopt;
    return FileId::of(info);
}

// True when both names can be read and are one file.
inline bool sameFile(const char* first, const char* second) {
    const std::optional<FileId> a = fileIdOf(first), b = fileIdOf(second);
    return a && b && *a == *b;
}

}  // namespace platform
