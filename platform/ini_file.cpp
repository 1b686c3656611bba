#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Whole file as bytes; only regular files (a folder opens, but reads nothing
// sensible and reports a huge size through seek).
bool readRegularFile(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bytes.clear();
    char chunk[8192];
    while (ok) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

}  // namespace

bool loadIniFile(const std::string& path, CSimpleIniA& ini) {
    std::string bytes;
    if (!readRegularFile(path, bytes)) return false;
    ini.Reset();
    return ini.LoadData(bytes.data(), bytes.size()) == SI_OK;
}

}  // namespace platform
