/*
 * Picks TMPDIR, or "/tmp" when TMPDIR is unset or empty.
 */
#include "platform/temp_folder.h"

#include "platform/environment.h"

namespace platform {

std::string sharedTempFolder() {
    std::string folder = environmentValue("TMPDIR");
    return folder.empty() ? std::string("/tmp") : folder;
}

}  // namespace platform
