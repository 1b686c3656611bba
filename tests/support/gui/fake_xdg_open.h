// A fake "xdg-open" first on PATH for the object's life: it opens nothing
// and records the argument list of every call, so a test sees exactly what
// the desktop handed to the shell (one argument, whatever the path holds).
// Children inherit PATH, so calls from programs under test are seen too.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "scoped_env.h"
#include "temp_dir.h"

namespace testkit::gui {

class FakeXdgOpen {
public:
    // Each call is a process of its own, started detached: nothing orders
    // them, so the calls are a set (with repeats), compared as such.
    using Calls = std::multiset<std::vector<std::string>>;

    FakeXdgOpen();
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // The argument lists of the calls so far. A call is seen once it has
    // ended (each writes its record whole, then renames it).
    Calls calls() const;
    // Forgets the calls so far.
    void clear() const;
    // The folder that holds the script (the first entry of PATH).
    std::string folder() const { return dir_.file("bin"); }

private:
    TempDir dir_;
    ScopedEnv path_;
};

}  // namespace testkit::gui
