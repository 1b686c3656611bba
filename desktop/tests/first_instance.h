// A first instance for window tests that play a later one: the hand-over
// server of handover_first_instance in a process of its own, for the
// object's life. Its output lines: "ready", then "conversation" and
// "path P" in the order the hand-overs came.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace desktoptest {

class FirstInstance {
public:
    // Waits until the server listens.
    FirstInstance();
    std::vector<std::string> lines() const;

private:
    testkit::TempDir dir_;
    testkit::ChildProcess process_;
};

}  // namespace desktoptest
