#include "db/root_copy.h"

#include <utility>

#include "halvard.h"
#include "log/log.h"
#include "platform/posix/posix_file.h"

namespace halvard::rootdb {
namespace {

constexpr const char* kCopyLabel = "PKCS7_export_data";

}  // namespace

int writeRootCopy(const std::string& userCopy, const std::string& content, RootCopy* copy, log::Family family) {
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
