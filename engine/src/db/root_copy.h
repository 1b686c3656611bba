// The per-user plain copy of the verified root database, which SQLite reads.
// It lives for one lookup: a private file (mkstemp, 0600) beside the per-user
// path, so two lookups (or two processes) never share one. The engine's copy
// goes into the user's ".Ostrova", made (0700) when missing, since a user who
// never ran the desktop program has none; a folder that is not this user's
// own means no copy, and no root.
#pragma once

#include <string>

#include "log/log.h"
#include "platform/posix/posix_file.h"

namespace halvard::rootdb {

// Whether the copy's folder is made when missing: the engine's ".Ostrova"
// is; a folder a caller named (the older setters) is taken as it is.
enum class CopyFolder { asItIs, madeWhenMissing };

class RootCopy {
public:
    RootCopy() = default;
    RootCopy(const RootCopy&) = delete;
    RootCopy& operator=(const RootCopy&) = delete;

    const std::string& path() const { return file_.path(); }

private:
    friend int writeRootCopy(const std::string&, const std::string&, RootCopy*, log::Family, CopyFolder);
    platform::TempFile file_;
};

// Writes the verified content into a new file named after userCopy; 0, or 1
// when the folder or the file cannot be made or written. Logged as
// PKCS7_export_data, a folder refused with the reason.
int writeRootCopy(const std::string& userCopy, const std::string& content, RootCopy* copy,
                  log::Family family = log::Family::trace, CopyFolder folder = CopyFolder::asItIs);

}  // namespace halvard::rootdb
