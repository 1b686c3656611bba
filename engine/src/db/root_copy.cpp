#include "db/root_copy.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "halvard.h"
#include "log/log.h"
#include "platform/posix/posix_file.h"

namespace halvard::rootdb {
namespace {

constexpr const char* kCopyLabel = "PKCS7_export_data";

// The folder of userCopy made private when missing; false, logged, when it
// cannot be or is not this user's own.
bool copyFolderReady(const std::string& userCopy, log::Family family) {
    const size_t slash = userCopy.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string folder = userCopy.substr(0, slash);
    if (platform::ensurePrivateFolder(folder)) return true;
    if (errno == EEXIST)
        log::debug(family, kCopyLabel, "Folder %s refused: not a folder of this user", folder.c_str());
    else
        log::debug(family, kCopyLabel, "Folder %s not made: %s", folder.c_str(), strerror(errno));
    return false;
}

}  // namespace

int writeRootCopy(const std::string& userCopy, const std::string& content, RootCopy* copy, log::Family family,
                  CopyFolder folder) {
    if (folder == CopyFolder::madeWhenMissing && !copyFolderReady(userCopy, family)) return 1;
    platform::TempFile temp(userCopy + ".XXXXXX");
    if (!temp.made()) {
        log::debug(family, kCopyLabel, "File non aperto");
        return 1;
    }
    // From here the file is the copy's, so every path below removes it.
    copy->file_ = std::move(temp);
    log::debug(family, kCopyLabel, "filename %s", copy->file_.path().c_str());
    bool written = platform::writeAll(copy->file_.fd(), content.data(), content.size());
    if (!copy->file_.closeFd()) written = false;
    if (!written) {
        log::debug(family, kCopyLabel, "File non aperto");
        return 1;
    }
    return 0;
}

}  // namespace halvard::rootdb
