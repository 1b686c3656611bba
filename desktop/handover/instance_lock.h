// One first instance per user and session: a record lock (fcntl) on
// "<hand-over folder>/<instance name>.lock", beside the sockets
// (handover_folder.h), taken before a socket is bound and held until the
// process ends. Starts that would share a socket share the lock, even with
// different user folders. The kernel drops it with the process, so a
// crashed first instance leaves nothing stale (the file stays and is taken
// again), and two starts at the same moment cannot both win. A holder that
// ends normally removes the file while it still holds the lock. Without any
// hand-over folder the lock is "<user folder>/.Ostrova/<instance name>.lock".
#pragma once

#include <string>

namespace desktop {

class InstanceLock {
public:
    // Makes the hand-over folder when there is none yet, then tries the
    // lock for instanceName (UTF-8) without waiting.
    explicit InstanceLock(const std::string& instanceName);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when another process holds the lock. Without a user folder, or
    // when the lock file cannot be opened, this process counts as first.
    bool IsAnotherRunning() const { return another_; }

    // True when some other process holds the lock for instanceName now;
    // only looks, never takes it.
    static bool HeldElsewhere(const std::string& instanceName);

private:
    int fd_ = -1;
    bool another_ = false;
};

}  // namespace desktop
