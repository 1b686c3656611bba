// The private folder of the hand-over sockets, on candidates inside the
// test's own folder (never the machine's real fallback).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "handover_folder.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using desktop::handoverSocketPath;

mode_t modeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(HandoverFolder, TheFallbackIsMadePrivate) {
    testkit::TempDir dir;
    testkit::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    const auto candidates = desktop::handoverCandidates(dir.path());
    ASSERT_EQ(candidates.size(), 1u);
    const std::string folder = dir.file("ostrova-" + std::to_string(getuid()));
    EXPECT_EQ(candidates[0], folder);
    EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000", candidates), folder + "/Ostrova-mario.10000");
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(HandoverFolder, AFolderThatIsNotPrivateIsNeverUsed) {
    testkit::TempDir dir;
    const std::string real = dir.file("reale");
    std::filesystem::create_directories(real);
    chmod(real.c_str(), 0700);
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the candidate folder
    };
    const Case cases[] = {
        {"a link to a private folder",
         [&] {
             const std::string link = dir.file("collegamento");
             symlink(real.c_str(), link.c_str());
             return link;
         }},
        {"open to the group",
         [&] {
             const std::string open = dir.file("gruppo");
             mkdir(open.c_str(), 0750);
             chmod(open.c_str(), 0750);
             return open;
         }},
        {"open to others",
         [&] {
             const std::string open = dir.file("altri");
             mkdir(open.c_str(), 0701);
             chmod(open.c_str(), 0701);
             return open;
         }},
        {"owned by another user",
         [&] {
             const std::string other = dir.file("altrui");
             mkdir(other.c_str(), 0700);
             if (chown(other.c_str(), getuid() + 1, getgid()) != 0) return std::string();
             return other;
         }},
        {"a file", [&] { return dir.file("file"); }},
    };
    testkit::writeFile(dir.file("file"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.make();
        if (folder.empty()) {
            // Changing the owner needs root: not this run.
            continue;
        }
        EXPECT_FALSE(desktop::isPrivateFolder(folder));
        // As $XDG_RUNTIME_DIR before a fallback that cannot be made: no path.
        EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000", {folder, dir.file("manca/ostrova")}), "");
    }
    EXPECT_TRUE(desktop::isPrivateFolder(real));
}

TEST(HandoverFolder, ARuntimeFolderThatFailsOrIsTooLongFallsBack) {
    testkit::TempDir dir;
    const std::string fallback = dir.file("ostrova-" + std::to_string(getuid()));
    const std::string open = dir.file("aperta");
    mkdir(open.c_str(), 0755);
    chmod(open.c_str(), 0755);
    std::string deep = dir.path();
    while (deep.size() < 100) deep += "/" + std::string(20, 'p');
    std::filesystem::create_directories(deep);
    chmod(deep.c_str(), 0700);
    for (const std::string& runtime : {open, deep}) {
        SCOPED_TRACE(runtime);
        testkit::ScopedEnv variable("XDG_RUNTIME_DIR", runtime.c_str());
        const auto candidates = desktop::handoverCandidates(dir.path());
        ASSERT_EQ(candidates.size(), 2u);
        EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000", candidates), fallback + "/Ostrova-mario.10000");
    }
    // A private runtime folder with room is taken first.
    const std::string runtime = dir.file("runtime");
    mkdir(runtime.c_str(), 0700);
    testkit::ScopedEnv variable("XDG_RUNTIME_DIR", runtime.c_str());
    EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10001", desktop::handoverCandidates(dir.path())),
              runtime + "/Ostrova-mario.10001");
}

}  // namespace
