// tessut's memory stays its own: killed by SIGSEGV while it holds a
// password read from standard input, it leaves no core file, and no other
// process of the user can read it through /proc.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tessut_fixture.h"

namespace tessuttest {
namespace {

using namespace std::chrono_literals;

// The names in a folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

char processState(pid_t pid) {
    std::string text;
    if (!testkit::fileExists("/proc/" + std::to_string(pid) + "/stat")) return 0;
    text = testkit::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// A program started in folder with env, standard input a pipe the test
// writes, the core size limit as high as allowed, output discarded.
class Held {
public:
    // asUser: a user id to run as (root only), or -1.
    Held(const std::vector<std::string>& argv, const testkit::ProgramRun& how, int asUser = -1) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (asUser >= 0 && (setgroups(0, nullptr) != 0 || setresgid(asUser, asUser, asUser) != 0 ||
                                setresuid(asUser, asUser, asUser) != 0))
                _exit(125);
            if (chdir(how.folder.c_str()) != 0) _exit(126);
            for (const auto& [name, value] : how.setEnv) setenv(name.c_str(), value.c_str(), 1);
            rlimit core{};
            getrlimit(RLIMIT_CORE, &core);
            core.rlim_cur = core.rlim_max;
            setrlimit(RLIMIT_CORE, &core);
            dup2(fds[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> args;
            for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        reader_ = fds[0];
        writer_ = fds[1];
    }
    ~Held() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0) close(reader_);
        if (writer_ >= 0) close(writer_);
    }
    pid_t pid() const { return pid_; }
    void write(const std::string& text) const {
        ASSERT_EQ(::write(writer_, text.data(), text.size()), (ssize_t)text.size());
    }
    // True once everything written was read and the program sleeps (in its
    // read of the next line).
    bool waitingForMore() const {
        return waitFor(
            [&] {
                int unread = -1;
                return ioctl(reader_, FIONREAD, &unread) == 0 && unread == 0 && processState(pid_) == 'S';
            },
            30s);
    }
    // Killed by signal; the wait status.
    int killWith(int signal) {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int reader_ = -1, writer_ = -1;
    bool reaped_ = false;
};

// "rs" reads its password, then waits for the OTP password's line.
std::vector<std::string> remoteSignHoldingAPassword() {
    return {tessutPath(), "rs", kDocument, "doc.p7m", "01", "http://127.0.0.1:9/", "utente", "-", "-", "OTP"};
}
const char kPasswordLine[] = "Segreto-Della-Prova-7311\n";

// The owner of a process's /proc files (its folder keeps the process's
// user): that user while it is dumpable, root once it is not (then only
// root may read its memory or environment).
uid_t procOwner(pid_t pid) {
    struct stat info {};
    return stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &info) == 0 ? info.st_uid
                                                                                   : static_cast<uid_t>(-1);
}

// As root, the programs run as another user ("nobody"), whose dropped
// setting shows; the installation is opened to it.
int lookingUser(const Installation& installation) {
    if (geteuid() != 0) return -1;
    const std::filesystem::path dir = std::filesystem::path(installation.work()).parent_path();
    std::filesystem::permissions(dir, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        std::filesystem::permissions(entry.path(),
                                     entry.is_directory()
                                         ? std::filesystem::perms::others_read | std::filesystem::perms::others_exec
                                         : std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);
    // Writing in the working folder too (the output's leftovers sweep).
    std::filesystem::permissions(installation.work(), std::filesystem::perms::all);
    return 65534;
}

// Whether any user may reach path: every folder on the way searchable by
// others (a build in a private folder is not).
bool reachableByOthers(const std::filesystem::path& path) {
    for (std::filesystem::path at = std::filesystem::absolute(path).parent_path();; at = at.parent_path()) {
        struct stat info {};
        if (stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
        if (at == at.root_path()) return true;
    }
}

TEST(TessutCoreFiles, NoOtherProcessReadsTheHeldPassword) {
    Installation installation(Fixture::NoStart);
    const testkit::ProgramRun how = installation.environment();
    const int user = lookingUser(installation);
    const uid_t runsAs = user >= 0 ? static_cast<uid_t>(user) : geteuid();
    if (runsAs == 0) GTEST_SKIP() << "a root process's entries are root's either way";
    if (user >= 0 && !reachableByOthers(tessutPath()))
        GTEST_SKIP() << "the build is in a folder another user cannot reach: " << tessutPath();
    // A program that keeps the setting, as the control.
    Held plain({"sleep", "30"}, how, user);
    ASSERT_GT(plain.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return processState(plain.pid()) == 'S'; }, 10s));
    EXPECT_EQ(procOwner(plain.pid()), runsAs);

    Held tessut(remoteSignHoldingAPassword(), how, user);
    ASSERT_GT(tessut.pid(), 0);
    tessut.write(kPasswordLine);
    ASSERT_TRUE(tessut.waitingForMore()) << "tessut never waited for the second line";
    EXPECT_EQ(procOwner(tessut.pid()), 0u);
}

TEST(TessutCoreFiles, KilledWhileHoldingAPasswordItLeavesNoCore) {
    const std::string pattern = testkit::readFile("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|' || pattern[0] == '/')
        GTEST_SKIP() << "core files here go to '" << pattern.substr(0, pattern.find('\n'))
                     << "', not to the working folder";
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_max == 0)
        GTEST_SKIP() << "core files are off for this test run (hard limit 0)";
    Installation installation(Fixture::NoStart);
    const testkit::ProgramRun how = installation.environment();
    const std::set<std::string> before = namesIn(how.folder);

    // The control: a plain program killed the same way in the same folder
    // leaves one, so the folder would take a core.
    {
        Held plain({"sleep", "30"}, how);
        ASSERT_TRUE(waitFor([&] { return processState(plain.pid()) == 'S'; }, 10s));
        const int status = plain.killWith(SIGSEGV);
        ASSERT_TRUE(WIFSIGNALED(status) && WCOREDUMP(status)) << "no core for a plain program: " << status;
        const std::set<std::string> after = namesIn(how.folder);
        ASSERT_GT(after.size(), before.size());
        for (const std::string& name : after)
            if (before.count(name) == 0) std::filesystem::remove(how.folder + "/" + name);
    }

    Held tessut(remoteSignHoldingAPassword(), how);
    tessut.write(kPasswordLine);
    ASSERT_TRUE(tessut.waitingForMore()) << "tessut never waited for the second line";
    const int status = tessut.killWith(SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_EQ(namesIn(how.folder), before);
}

}  // namespace
}  // namespace tessuttest
