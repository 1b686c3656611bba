// A file that replaces its target only once it has been written and checked:
// the bytes go to a new file beside the target (O_EXCL, ordinary mode 0666
// less the umask, since others read what it becomes) and commit() renames it
// over the target. Until then the target is untouched; an uncommitted staged
// file is removed when the object goes away.
#pragma once

#include <cstddef>
#include <string>

#include "common/unique_fd.h"

namespace halvard {

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the staged file for target; false when it cannot be made.
    bool create(const std::string& target);
    // The staged file's own path (readable once written).
    const std::string& path() const { return path_; }
    // Writes all bytes, syncs and closes; false on any failure.
    bool writeAll(const std::string& bytes);
    // Renames the written file over the target.
    bool commit();

private:
    std::string target_;
    std::string path_;
    UniqueFd fd_;
    bool written_ = false;
};

}  // namespace halvard
