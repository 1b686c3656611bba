// The private folder of the hand-over sockets, on candidates inside the
// test's own folder (never the machine's real fallback).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "handover_folder.h"
#include "instance_lock.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using desktop::handoverSocketPath;

mode_t modeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A user folder of the test's own, where the fallback's name is kept.
struct UserFolder {
    testkit::TempDir dir;
    testkit::ScopedEnv profile{"USERPROFILE", dir.path().c_str()};
    std::string kept() const { return testkit::readFile(desktop::keptFallbackFile()); }
};

TEST(HandoverFolder, TheFallbackIsMadePrivateAndKept) {
    testkit::TempDir dir;
    UserFolder user;
    testkit::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_TRUE(desktop::handoverCandidates().empty());
    EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000"), "");
    ASSERT_TRUE(desktop::prepareHandoverFolder("Ostrova-mario", dir.path()));
    const auto candidates = desktop::handoverCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    const std::string folder = candidates[0];
    EXPECT_EQ(folder.rfind(dir.file("ostrova-handover-" + std::to_string(getuid()) + "-"), 0), 0u) << folder;
    EXPECT_EQ(user.kept(), folder + "\n");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(user.dir.file(".Ostrova")), 0700u);
    EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000"), folder + "/Ostrova-mario.10000");
    // The next first instance keeps it.
    ASSERT_TRUE(desktop::prepareHandoverFolder("Ostrova-mario", dir.path()));
    EXPECT_EQ(desktop::handoverCandidates(), candidates);
}

// The folder another user made first (the old fixed name, or the kept name
// itself) never stops the hand-over: the first instance makes a new one.
TEST(HandoverFolder, AFolderTakenByAnotherUserIsReplaced) {
    testkit::TempDir dir;
    UserFolder user;
    testkit::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string squatted = dir.file("ostrova-" + std::to_string(getuid()));
    ASSERT_EQ(mkdir(squatted.c_str(), 0777), 0);
    // Another user's, where the test may hand it over (as root).
    if (geteuid() == 0) {
        ASSERT_EQ(chown(squatted.c_str(), 65534, 65534), 0);
    }
    std::filesystem::create_directories(user.dir.file(".Ostrova"));
    testkit::writeFile(desktop::keptFallbackFile(), squatted + "\n");
    EXPECT_TRUE(desktop::handoverCandidates().empty());
    ASSERT_TRUE(desktop::prepareHandoverFolder("Ostrova-mario", dir.path()));
    const auto candidates = desktop::handoverCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_NE(candidates[0], squatted);
    EXPECT_TRUE(desktop::isPrivateFolder(candidates[0]));
    EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000"), candidates[0] + "/Ostrova-mario.10000");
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
    UserFolder user;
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
        ASSERT_TRUE(desktop::prepareHandoverFolder("Ostrova-mario", dir.path()));
        const auto candidates = desktop::handoverCandidates();
        ASSERT_EQ(candidates.size(), 2u);
        EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000", candidates), candidates[1] + "/Ostrova-mario.10000");
    }
    // A private runtime folder with room is taken first.
    const std::string runtime = dir.file("runtime");
    mkdir(runtime.c_str(), 0700);
    testkit::ScopedEnv variable("XDG_RUNTIME_DIR", runtime.c_str());
    EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10001"), runtime + "/Ostrova-mario.10001");
}

// One lock per user: a second taker in another process loses, a look never
// takes it, and it goes with the process that held it.
TEST(InstanceLock, OneFirstInstancePerUser) {
    UserFolder user;
    testkit::TempDir runtime;
    testkit::ScopedEnv variable("XDG_RUNTIME_DIR", runtime.path().c_str());
    {
        desktop::InstanceLock first("Ostrova-mario");
        EXPECT_FALSE(first.IsAnotherRunning());
        EXPECT_FALSE(desktop::InstanceLock::HeldElsewhere("Ostrova-mario")) << "this process holds it";
        // Beside the sockets.
        EXPECT_EQ(modeOf(runtime.file("Ostrova-mario.lock")), 0600u);
        // Another process: it loses the lock, and sees it held.
        const pid_t child = fork();
        if (child == 0) {
            desktop::InstanceLock second("Ostrova-mario");
            _exit((second.IsAnotherRunning() ? 1 : 0) +
                  (desktop::InstanceLock::HeldElsewhere("Ostrova-mario") ? 2 : 0));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    // Released: the file went with it, while still held.
    EXPECT_FALSE(testkit::fileExists(runtime.file("Ostrova-mario.lock")));
    // A holder that is killed leaves the file; the next start takes it.
    const pid_t killed = fork();
    if (killed == 0) {
        desktop::InstanceLock held("Ostrova-mario");
        _exit(held.IsAnotherRunning() ? 1 : 0);  // no exit handlers, as after a kill
    }
    int killedStatus = 0;
    ASSERT_EQ(waitpid(killed, &killedStatus, 0), killed);
    EXPECT_EQ(WEXITSTATUS(killedStatus), 0);
    EXPECT_TRUE(testkit::fileExists(runtime.file("Ostrova-mario.lock")));
    // Released: another process takes it.
    const pid_t child = fork();
    if (child == 0) {
        const bool looked = desktop::InstanceLock::HeldElsewhere("Ostrova-mario");
        desktop::InstanceLock second("Ostrova-mario");
        _exit((second.IsAnotherRunning() ? 1 : 0) + (looked ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A link in the lock's place is never followed.
    const std::string elsewhere = user.dir.file("elsewhere");
    testkit::writeFile(elsewhere, "");
    ASSERT_EQ(symlink(elsewhere.c_str(), runtime.file("Ostrova-luigi.lock").c_str()), 0);
    desktop::InstanceLock linked("Ostrova-luigi");
    EXPECT_FALSE(linked.IsAnotherRunning());
    EXPECT_EQ(testkit::readFile(elsewhere), "");
}

// Where the lock is: starts that share a socket folder share the lock,
// whatever their user folders; without a runtime folder the fallback made
// for the sockets holds it. Each row: what the first and the second start
// see, and whether the second loses.
TEST(InstanceLock, StartsThatShareASocketFolderShareTheLock) {
    testkit::TempDir tmp;  // never the machine's real fallback
    const std::string runtime = tmp.file("runtime");
    const std::string otherRuntime = tmp.file("altro-runtime");
    mkdir(runtime.c_str(), 0700);
    mkdir(otherRuntime.c_str(), 0700);
    const std::string home = tmp.file("casa");
    const std::string otherHome = tmp.file("altra-casa");
    mkdir(home.c_str(), 0700);
    mkdir(otherHome.c_str(), 0700);
    struct Start {
        std::string runtime;  // "" unset
        std::string home;
    };
    const struct {
        const char* name;
        Start first, second;
        bool secondLoses;
    } cases[] = {
        {"two user folders, one runtime folder", {runtime, home}, {runtime, otherHome}, true},
        {"one user folder, no runtime folder", {"", home}, {"", home}, true},
        {"two runtime folders", {runtime, home}, {otherRuntime, home}, false},
    };
    auto setUp = [&](const Start& start) {
        if (start.runtime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", start.runtime.c_str(), 1);
        setenv("USERPROFILE", start.home.c_str(), 1);
    };
    testkit::ScopedEnv keepRuntime("XDG_RUNTIME_DIR", nullptr);
    testkit::ScopedEnv keepProfile("USERPROFILE", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int toFirst[2], fromFirst[2];
        ASSERT_EQ(pipe(toFirst), 0);
        ASSERT_EQ(pipe(fromFirst), 0);
        const pid_t first = fork();
        if (first == 0) {
            close(toFirst[1]);
            setUp(c.first);
            desktop::InstanceLock lock("Ostrova-mario");
            const char held = lock.IsAnotherRunning() ? '0' : '1';
            char done = 0;
            _exit(write(fromFirst[1], &held, 1) == 1 && read(toFirst[0], &done, 1) >= 0 ? 0 : 1);
        }
        close(fromFirst[1]);
        char held = 0;
        ASSERT_EQ(read(fromFirst[0], &held, 1), 1);
        EXPECT_EQ(held, '1');
        const pid_t second = fork();
        if (second == 0) {
            setUp(c.second);
            desktop::InstanceLock lock("Ostrova-mario");
            _exit(lock.IsAnotherRunning() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(second, &status, 0), second);
        EXPECT_EQ(WEXITSTATUS(status), c.secondLoses ? 1 : 0);
        close(toFirst[1]);
        ASSERT_EQ(waitpid(first, &status, 0), first);
        close(toFirst[0]);
        close(fromFirst[0]);
    }
    // The fallback of the second row is the one folder of socket and lock.
    setUp({"", home});
    const std::string kept = testkit::readFile(home + "/.Ostrova/handover-folder");
    ASSERT_FALSE(kept.empty());
    const std::string fallback = kept.substr(0, kept.size() - 1);
    EXPECT_EQ(fallback.rfind("/tmp/ostrova-handover-", 0), 0u) << fallback;
    EXPECT_TRUE(testkit::fileExists(fallback + "/Ostrova-mario.lock"));
    EXPECT_EQ(handoverSocketPath("Ostrova-mario", "10000"), fallback + "/Ostrova-mario.10000");
    std::filesystem::remove_all(fallback);
}

}  // namespace
