// ostrova_faulty_fs MOUNTPOINT SIZE FAIL_AT: mounts a file system holding
// one read-only file, "input.bin", of SIZE bytes, whose reads succeed up to
// offset FAIL_AT and fail with EIO from there on (the end of the file still
// reads as the end), the way a failing disk or
// a dropped network share fails half way through a file. Runs in the
// foreground until it is unmounted. Reads bypass the page cache, so every
// read of the reader reaches it at the reader's own offsets.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faulty_fs_bytes.h"

namespace {

constexpr const char* kPath = "/input.bin";
off_t fileSize = 0;
off_t failAt = 0;

int getAttributes(const char* path, struct stat* info, struct fuse_file_info*) {
    memset(info, 0, sizeof *info);
    if (strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, kPath) != 0) return -ENOENT;
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = fileSize;
    return 0;
}

int readFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags) {
    if (strcmp(path, "/") != 0) return -ENOENT;
    const auto none = static_cast<enum fuse_fill_dir_flags>(0);
    fill(buffer, ".", nullptr, 0, none);
    fill(buffer, "..", nullptr, 0, none);
    fill(buffer, kPath + 1, nullptr, 0, none);
    return 0;
}

int openFile(const char* path, struct fuse_file_info* file) {
    if (strcmp(path, kPath) != 0) return -ENOENT;
    if ((file->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
    file->direct_io = 1;
    return 0;
}

int readFile(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    if (offset >= fileSize) return 0;
    if (offset >= failAt) return -EIO;
    const off_t take = std::min({static_cast<off_t>(size), failAt - offset, fileSize - offset});
    for (off_t i = 0; i < take; ++i) buffer[i] = static_cast<char>(testkit::faultyfs::byteAt(offset + i));
    return static_cast<int>(take);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: ostrova_faulty_fs MOUNTPOINT SIZE FAIL_AT\n");
        return 2;
    }
    fileSize = strtoll(argv[2], nullptr, 10);
    failAt = strtoll(argv[3], nullptr, 10);
    struct fuse_operations operations {};
    operations.getattr = getAttributes;
    operations.readdir = readFolder;
    operations.open = openFile;
    operations.read = readFile;
    // Foreground, one thread.
    char foreground[] = "-f";
    char singleThreaded[] = "-s";
    char* arguments[] = {argv[0], foreground, singleThreaded, argv[1], nullptr};
    return fuse_main(4, arguments, &operations, nullptr);
}
