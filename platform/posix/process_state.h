// What this process lets out of itself, and whether another process still
// lives: the two questions behind secrets kept out of core files and the
// sweeps of what crashed programs left behind.
#pragma once

#include <sys/types.h>

#include <ctime>

namespace platform {

// No core file of this process and no ptrace or /proc reading of its
// memory by other processes of the user: a PIN or password may sit in it.
// For the programs' own start (the console tool, the desktop program); a
// library loaded into someone else's process leaves the setting alone.
void keepMemoryPrivate();

// True only when the process that made a file last changed at lastChange
// is gone for certain: no process has its id, or the one that has it is a
// zombie (dead, not yet reaped: kill(pid, 0) still succeeds) or began after
// lastChange (the id was given anew). A live process, one that cannot be
// told apart, or an id that is no process's (0 or less) gives false.
bool processGone(pid_t pid, time_t lastChange);

}  // namespace platform
