// The shared temporary folder: where the file-manager extension writes its
// selection lists and where the desktop program looks for them. One
// definition for writer and reader, so both always agree.
#pragma once

#include <string>

namespace platform {

// TMPDIR when it is set and not empty, else "/tmp". Not wx's rule (it also
// honours TMP) and never a process's private folder.
std::string sharedTempFolder();

}  // namespace platform
