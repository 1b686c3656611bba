#include "db/root_copy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "halvard.h"
#include "log/log.h"

namespace halvard::rootdb {
namespace {

constexpr const char* kLabel = "PKCS7_export_data";

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

RootCopy::~RootCopy() {
    if (!path_.empty()) unlink(path_.c_str());
}

int writeRootCopy(const std::string& userCopy, const std::string& content, RootCopy* copy) {
    std::string name = userCopy + ".XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        log::debug(kLabel, "File non aperto");
        return 1;
    }
    // From here the file is the copy's, so every path below removes it.
    copy->path_ = name;
    log::debug(kLabel, "filename %s", name.c_str());
    bool written = writeAll(fd, content);
    if (close(fd) != 0) written = false;
    if (!written) {
        log::debug(kLabel, "File non aperto");
        return 1;
    }
    return 0;
}

}  // namespace halvard::rootdb
