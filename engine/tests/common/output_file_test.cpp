// The temporary file of an output carries its writer's process id; what a
// writer that is gone left beside an output goes at the next write of it,
// and nothing else does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "temp_dir.h"

namespace {

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// A child process that exits at once and is reaped: its id is free.
pid_t goneProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A child that lives until the test ends, as asUser when given (root only).
struct LiveChild {
    explicit LiveChild(int asUser = -1) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            if (asUser >= 0 && setresuid(asUser, asUser, asUser) != 0) _exit(1);
            const char done = '1';
            if (write(ready[1], &done, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        // Only once it runs as that user.
        close(ready[1]);
        char done = 0;
        if (read(ready[0], &done, 1) != 1) ADD_FAILURE() << "the child did not start";
        close(ready[0]);
    }
    ~LiveChild() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
};

TEST(OutputFileLeftovers, TheTemporaryFileNamesItsWriter) {
    testkit::TempDir dir;
    halvard::OutputFile output(dir.file("doc.p7m"));
    ASSERT_TRUE(output.isOpen());
    const std::string name = std::filesystem::path(output.tempPath()).filename();
    const std::string stem = "doc.p7m." + std::to_string(getpid()) + ".";
    EXPECT_EQ(name.compare(0, stem.size(), stem), 0) << name;
    EXPECT_EQ(name.size(), stem.size() + 6) << name;

    // No room for a suffix: the short stem in the same folder.
    const std::string longest(255, 'x');
    halvard::OutputFile shortened(dir.file(longest));
    ASSERT_TRUE(shortened.isOpen());
    EXPECT_EQ(std::filesystem::path(shortened.tempPath())
                  .filename()
                  .string()
                  .rfind(".ostrova." + std::to_string(getpid()) + ".", 0),
              0u)
        << shortened.tempPath();
}

// A writer killed in the middle of an output, reaped: the next write of
// that output removes what it left.
TEST(OutputFileLeftovers, AKilledWritersFileGoesAtTheNextWrite) {
    testkit::TempDir dir;
    const std::string target = dir.file("grande.pdf.p7m");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        halvard::OutputFile output(target);
        const std::string block(1 << 20, 'x');
        const bool wrote =
            output.isOpen() && fwrite(block.data(), 1, block.size(), output.stream()) == block.size() && output.flush();
        const char done = wrote ? '1' : '0';
        if (write(ready[1], &done, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1);
    close(ready[0]);
    ASSERT_EQ(done, '1');
    kill(writer, SIGKILL);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    const std::set<std::string> left = namesIn(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->rfind("grande.pdf.p7m." + std::to_string(writer) + ".", 0), 0u) << *left.begin();

    halvard::OutputFile next(target);
    ASSERT_TRUE(next.isOpen());
    ASSERT_TRUE(next.commit());
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"grande.pdf.p7m"});
}

TEST(OutputFileLeftovers, OnlyGoneWritersFilesOfThatOutputGo) {
    testkit::TempDir dir;
    const std::string gone = std::to_string(goneProcess());
    // Dead, not reaped: kill(pid, 0) still finds it.
    const pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, zombie, &ended, WEXITED | WNOWAIT), 0);  // ended, not reaped
    LiveChild live;
    // The id given anew to another user's program (root can start one).
    const bool root = geteuid() == 0;
    LiveChild reused(root ? 65534 : -1);
    const std::string own = std::to_string(getpid());
    std::filesystem::create_directory(dir.file("doc.p7m." + gone + ".Fo1der"));
    ASSERT_EQ(symlink(dir.file("altro").c_str(), dir.file("doc.p7m." + gone + ".Li1ink").c_str()), 0);

    struct Case {
        const char* why;
        std::string name;
        bool removed;
    };
    std::vector<Case> cases = {
        {"a reaped writer's", "doc.p7m." + gone + ".Ab12Cd", true},
        {"a zombie writer's", "doc.p7m." + std::to_string(zombie) + ".Zo3bie", true},
        {"the short stem of a gone writer", ".ostrova." + gone + ".Sh0rtS", true},
        {"a live writer's", "doc.p7m." + std::to_string(live.pid) + ".Li7veW", false},
        {"this process's own", "doc.p7m." + own + ".Ow9nPr", false},
        {"another output's", "altro.p7m." + gone + ".Ab12Cd", false},
        {"the pattern without an id", "doc.p7m.Ab12Cd", false},
        {"five letters", "doc.p7m." + gone + ".Ab12C", false},
        {"seven letters", "doc.p7m." + gone + ".Ab12Cde", false},
        {"something after it", "doc.p7m." + gone + ".Ab12Cd.bak", false},
        {"not a letter", "doc.p7m." + gone + ".Ab-2Cd", false},
        {"an id with a sign", "doc.p7m.-" + gone + ".Ab12Cd", false},
        {"the output's name inside another", "xdoc.p7m." + gone + ".Ab12Cd", false},
    };
    if (root)
        cases.push_back(
            {"an id another user's process has now", "doc.p7m." + std::to_string(reused.pid) + ".Re5sed", true});
    for (const auto& c : cases) testkit::writeFile(dir.file(c.name), "parziale");

    halvard::OutputFile output(dir.file("doc.p7m"));
    ASSERT_TRUE(output.isOpen());
    ASSERT_TRUE(output.commit());
    for (const auto& c : cases) EXPECT_EQ(testkit::fileExists(dir.file(c.name)), !c.removed) << c.why;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("doc.p7m." + gone + ".Fo1der"))) << "a folder";
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("doc.p7m." + gone + ".Li1ink"))) << "a link";
    waitpid(zombie, nullptr, 0);
}

// Another user's file of the pattern stays, whatever became of its writer.
TEST(OutputFileLeftovers, AnotherUsersFileStays) {
    if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root (chown)";
    testkit::TempDir dir;
    const std::string theirs = dir.file("doc.p7m." + std::to_string(goneProcess()) + ".Th3irs");
    testkit::writeFile(theirs, "parziale");
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    halvard::OutputFile output(dir.file("doc.p7m"));
    ASSERT_TRUE(output.commit());
    EXPECT_TRUE(testkit::fileExists(theirs));
}

}  // namespace
