// The start of the desktop program from inside the file manager's process.
#pragma once

#include <string>
#include <vector>

namespace shellext {

// g_spawn_async of argv in folder: argv[0] is run by its path (no PATH
// search, no shell), the file manager's descriptors are not inherited and
// the child is reaped by GLib. False when the start failed at once (GLib
// reports a failed exec before returning).
bool spawnProgram(const std::vector<std::string>& argv, const std::string& folder);

}  // namespace shellext
