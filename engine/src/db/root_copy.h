// The per-user plain copy of the verified root database, which SQLite reads.
// It lives for one lookup: a private file (mkstemp, 0600) beside the per-user
// path, so a missing ".Ostrova" folder still means no root, and two lookups
// (or two processes) never share one.
#pragma once

#include <string>

#include "log/log.h"
#include "platform/posix/posix_file.h"

namespace halvard::rootdb {

class RootCopy {
public:
    RootCopy() = default;
    RootCopy(const RootCopy&) = delete;
    RootCopy& operator=(const RootCopy&) = delete;

    const std::string& path() const { return file_.path(); }

private:
    friend int writeRootCopy(const std::string&, const std::string&, RootCopy*, log::Family);
    platform::TempFile file_;
};

// Writes the verified content into a new file named after userCopy; 0, or 1
// when the file cannot be made or written. Logged as PKCS7_export_data.
int writeRootCopy(const std::string& userCopy, const std::string& content, RootCopy* copy,
                  log::Family family = log::Family::trace);

}  // namespace halvard::rootdb
