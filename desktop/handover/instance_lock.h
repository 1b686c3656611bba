// One first instance per user: a record lock (fcntl) on the user's own
// "<user folder>/.Ostrova/<instance name>.lock", taken before the hand-over
// socket is bound and held until the process ends. The kernel drops it with
// the process, so a crashed first instance leaves nothing stale, and two
// starts at the same moment cannot both win.
#pragma once

#include <string>

namespace desktop {

class InstanceLock {
public:
    // Tries the lock for instanceName (UTF-8) without waiting.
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
