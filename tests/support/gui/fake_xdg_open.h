// A fake "xdg-open" first on PATH for the object's life: it opens nothing
// and records the argument list of every call, so a test sees exactly what
// the desktop handed to the shell (one argument, whatever the path holds).
// Children inherit PATH, so calls from programs under test are seen too.
#pragma once

#include <string>
#include <vector>

#include "scoped_env.h"
#include "temp_dir.h"

namespace testkit::gui {

class FakeXdgOpen {
public:
    FakeXdgOpen();
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // The argument lists of the calls so far, oldest first. A call is seen
    // once it has ended (each writes its record whole, then renames it).
    std::vector<std::vector<std::string>> calls() const;
    // Forgets the calls so far.
    void clear() const;
    // The folder that holds the script (the first entry of PATH).
    std::string folder() const { return dir_.file("bin"); }

private:
    TempDir dir_;
    ScopedEnv path_;
};

}  // namespace testkit::gui
