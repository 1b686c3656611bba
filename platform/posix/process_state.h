// What this process lets out of itself, and whether another process still
// lives: the two questions behind secrets kept out of core files and the
// sweeps of what crashed programs left behind.
#pragma once

#include <sys/types.h>

namespace platform {

// No core file of this process and no ptrace or /proc reading of its
// memory by other processes of the user: a PIN or password may sit in it.
// For the programs' own start (the console tool, the desktop program); a
// library loaded into someone else's process leaves the setting alone.
void keepMemoryPrivate();

// True only when the process pid, which made a file of this user's, is
// gone for certain: no process has the id, or the one that has it is a
// zombie (dead, not yet reaped: kill(pid, 0) still succeeds) or runs as
// another user (the id was given anew). A live process of this user, one
// that cannot be looked at, or an id that is no process's (0 or less) gives
// false. Start times are not compared: a step of the wall clock would make
// a live writer look newer than its own file.
bool processGone(pid_t pid);

}  // namespace platform
