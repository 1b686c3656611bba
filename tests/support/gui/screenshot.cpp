/*
 * Captures the X root window with ImageMagick's import into a side file, renames that file over
 * the target, and repeats up to five times until a capture equals the one before it. A relative
 * name goes into the screenshot folder. If the very first capture fails, nothing is kept and the
 * result is empty; after five differing captures, the last one stays.
 */
#include "screenshot.h"

#include <cstdio>
#include <filesystem>

#include "run_program.h"
#include "temp_dir.h"

namespace testkit::gui {

std::string saveScreenshot(const std::string& name) {
    std::string path = name;
    if (name.empty() || name[0] != '/') {
        std::filesystem::create_directories(OSTROVA_SCREENSHOT_DIR);
        path = std::string(OSTROVA_SCREENSHOT_DIR) + "/" + name + ".png";
    }
    const std::string next = path + ".next.png";
    std::string previous;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // -strip: no time stamps, so equal pictures give equal bytes.
        if (runProgram({"import", "-window", "root", "-strip", "png:" + next}).exitCode != 0) break;
        const std::string picture = readFile(next);
        std::filesystem::rename(next, path);
        if (picture == previous) return path;
        previous = picture;
    }
    std::remove(next.c_str());
    return previous.empty() ? "" : path;
}

}  // namespace testkit::gui
