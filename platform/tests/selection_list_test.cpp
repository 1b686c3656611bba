/*
 * Checks the selection list that carries chosen file paths to the desktop program.
 * writeSelectionList puts each path, ended by CR LF, into a new file named ostrovatmp plus six
 * ASCII letters or digits in the shared temporary folder, and readSelectionList takes such a file
 * back and deletes it. The fixture points TMPDIR at a private folder first, so each case's list
 * lands where sharedTempFolder looks and nothing is left behind. The cases are tables run under
 * SCOPED_TRACE: line rules, which arguments count as a list, ownership, failed writes and the
 * choice of temporary folder.
 */
#include "platform/selection_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/temp_folder.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using platform::ListRead;

// Uses lstat rather than stat, so a symbolic link is seen as itself and counts as present even
// when its target is gone.
bool present(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// rfind with position 0 can only match at the start, so this is a prefix test. It gathers leftover
// list files to prove that a failed write removed its own.
std::vector<std::string> listsIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("ostrovatmp", 0) == 0) found.push_back(entry.path());
    return found;
}

// Every case runs with TMPDIR on a private folder.
class SelectionListTest : public ::testing::Test {
protected:
    // Path of name inside the private folder, which TMPDIR also names, so the reader treats it as
    // being in its temporary folder.
    std::string list(const std::string& name) const { return tmp_.file(name); }
    testkit::TempDir tmp_;
    // Declared after tmp_, so tmp_.path() already exists when TMPDIR is set. Members are destroyed
    // in reverse order, so TMPDIR is restored before the folder goes.
    testkit::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().c_str()};
};

TEST_F(SelectionListTest, LinesAreReadWholeOrTheListIsRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        ListRead outcome;
        std::vector<std::string> paths;
    };
    // 4095 bytes is the longest line accepted. One more 'p' gives the 4096-byte lines below, which
    // are refused whether they sit in the middle of the file or last.
    const std::string longest(4095, 'p');
    // Refusal is all or nothing: a refused list yields no paths, not even the lines before the bad
    // one. An empty file is a list of zero paths. The NUL case gives its length, 8, explicitly,
    // because the literal would otherwise end at the embedded NUL.
    const Case cases[] = {
        {"CR LF", "/a/p1\r\n/a/p2\r\n", ListRead::Read, {"/a/p1", "/a/p2"}},
        {"lone LF", "/a/p1\n/a/p2\n", ListRead::Read, {"/a/p1", "/a/p2"}},
        {"last line without line end", "/a/p1\r\n/a/p2", ListRead::Read, {"/a/p1", "/a/p2"}},
        {"empty lines kept", "/a/p1\r\n\r\n\n/a/p2\r\n", ListRead::Read, {"/a/p1", "", "", "/a/p2"}},
        {"empty file", "", ListRead::Read, {}},
        {"UTF-8 name", "/a/fattura_\xc3\xa8.pdf\r\n", ListRead::Read, {"/a/fattura_\xc3\xa8.pdf"}},
        {"4095 bytes", longest + "\r\n", ListRead::Read, {longest}},
        {"4096 bytes", longest + "p\r\n/a/p2\r\n", ListRead::Refused, {}},
        {"4096 bytes on the last line", "/a/p1\r\n" + longest + "p", ListRead::Refused, {}},
        {"inner CR", "/a/p\r1\r\n", ListRead::Refused, {}},
        {"CR without LF at the end", "/a/p1\r\n/a/p2\r", ListRead::Refused, {}},
        {"NUL",
         std::string("/a/p\0"
                     "1\r\n",
                     8),
         ListRead::Refused,
         {}},
        {"Latin-1 byte", "/a/fattura_\xe8.pdf\r\n", ListRead::Refused, {}},
        {"overlong form", "/a/\xc0\xaf\r\n", ListRead::Refused, {}},
        {"surrogate", "/a/\xed\xa0\x80\r\n", ListRead::Refused, {}},
        {"cut sequence", "/a/p\xc3", ListRead::Refused, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is reused every round. This works only because every read, whether it
        // succeeds or is refused, deletes the file, as the last check asserts.
        const std::string path = list("ostrovatmpAb3xY9");
        testkit::writeFile(path, c.bytes);
        const auto read = platform::readSelectionList(path);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.paths, c.paths);
        EXPECT_FALSE(present(path)) << "a list read or refused is deleted";
    }
}

TEST_F(SelectionListTest, OnlyTheExactFormIsAList) {
    // A folder outside TMPDIR. It holds a list-shaped name in the wrong folder and the target of
    // the symlink case.
    const std::string outside = tmp_.file("outside");
    std::filesystem::create_directory(outside);
    // These folders let paths through a name that merely contains the word, or through a subfolder
    // of TMPDIR, be checked as not lists.
    std::filesystem::create_directory(tmp_.file("ostrova-archivio"));
    std::filesystem::create_directory(tmp_.file("sub"));
    struct Case {
        const char* name;
        std::string argument;
        std::function<void(const std::string&)> make;
        ListRead outcome;
    };
    const auto file = [](const std::string& path) { testkit::writeFile(path, "/a/p1\r\n"); };
    // Makes path a symlink to a real list file outside. The reader must not open it, and the
    // target's content is checked after the loop.
    const auto link = [&](const std::string& path) {
        file(outside + "/target");
        ASSERT_EQ(symlink((outside + "/target").c_str(), path.c_str()), 0);
    };
    const auto folder = [](const std::string& path) { std::filesystem::create_directory(path); };
    const auto nothing = [](const std::string&) {};
    // The cases separate three outcomes. NotAList is for a name or folder that does not match the
    // exact form in the temporary folder. Unopened is for a matching name that is a link, a folder
    // or a missing file. Read is only for a regular file there. A doubled slash between folder and
    // name still reads, so the folder match must tolerate it.
    const Case cases[] = {
        {"exact form", list("ostrovatmp09azAZ"), file, ListRead::Read},
        {"folder spelled with a doubled slash", tmp_.path() + "//ostrovatmpQ1w2E3", file, ListRead::Read},
        {"five characters", list("ostrovatmpabcde"), file, ListRead::NotAList},
        {"seven characters", list("ostrovatmpabcdefg"), file, ListRead::NotAList},
        {"a character not letter or digit", list("ostrovatmpab-de1"), file, ListRead::NotAList},
        {"a letter beyond ASCII",
         list("ostrovatmpab\xc3\xa8"
              "de"),
         file, ListRead::NotAList},
        {"an extension", list("ostrovatmpabcdef.txt"), file, ListRead::NotAList},
        {"other case", list("OstrovaTmpabcdef"), file, ListRead::NotAList},
        {"archive folder of that name", list("ostrova-archivio/x.pdf.p7m"), file, ListRead::NotAList},
        {"document holding the word", list("ostrova.pdf"), file, ListRead::NotAList},
        {"a link", list("ostrovatmpLiNk01"), link, ListRead::Unopened},
        {"a folder", list("ostrovatmpFoLd01"), folder, ListRead::Unopened},
        {"missing", list("ostrovatmpGone01"), nothing, ListRead::Unopened},
        {"another folder", outside + "/ostrovatmpabcdef", file, ListRead::NotAList},
        {"a folder below", list("sub/ostrovatmpabcdef"), file, ListRead::NotAList},
        {"no folder", "ostrovatmpabcdef", nothing, ListRead::NotAList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(c.argument);
        // Recorded before the read so the else branch can prove that a refused argument was
        // neither created nor deleted.
        const bool existed = present(c.argument);
        const auto read = platform::readSelectionList(c.argument);
        EXPECT_EQ(read.outcome, c.outcome);
        // Only a list that was read is consumed. Any other outcome keeps paths empty and leaves
        // the file as it was found.
        if (c.outcome == ListRead::Read) {
            EXPECT_EQ(read.paths, std::vector<std::string>{"/a/p1"});
            EXPECT_FALSE(present(c.argument));
        } else {
            EXPECT_TRUE(read.paths.empty());
            EXPECT_EQ(present(c.argument), existed) << "a document is left alone";
        }
    }
    EXPECT_EQ(testkit::readFile(outside + "/target"), "/a/p1\r\n") << "a link's target stays";
}

// Only root can hand the file to another uid. A list not owned by the caller is Unopened and its
// content stays untouched.
TEST_F(SelectionListTest, AListOfAnotherUserIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    const std::string path = list("ostrovatmpN0b0dy");
    testkit::writeFile(path, "/a/p1\r\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::readSelectionList(path).outcome, ListRead::Unopened);
    EXPECT_EQ(testkit::readFile(path), "/a/p1\r\n");
}

// A round trip: the file sits directly in TMPDIR, holds each path with CR LF in order, and has
// mode 0600. The reader gives back the same paths and removes the file.
TEST_F(SelectionListTest, WriterMakesAPrivateListTheReaderTakes) {
    const std::vector<std::string> paths = {"/home/u/p1.pdf", "/home/u/fattura_\xc3\xa8.pdf", "/home/u/p 3"};
    const std::string name = platform::writeSelectionList(paths);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(std::filesystem::path(name).parent_path(), std::filesystem::path(tmp_.path()));
    EXPECT_EQ(testkit::readFile(name), "/home/u/p1.pdf\r\n/home/u/fattura_\xc3\xa8.pdf\r\n/home/u/p 3\r\n");
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // Only the permission bits are compared, because st_mode also carries the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto read = platform::readSelectionList(name);
    EXPECT_EQ(read.outcome, ListRead::Read);
    EXPECT_EQ(read.paths, paths);
    EXPECT_FALSE(present(name));
}

// A path the format cannot carry (one with a line end, one over 4095 bytes, one not in UTF-8), or
// a write failing at any point, makes the writer return an empty name and leave no ostrovatmp file
// behind.
TEST_F(SelectionListTest, WriterLeavesNothingWhenItCannotWriteTheWholeList) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        platform::WriteCall write;
    };
    // Injected write that fails at once with ENOSPC, as a full disk would.
    const platform::WriteCall failing = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    // Writes half of the first buffer and then fails, so the writer holds a partly written file it
    // must remove.
    const platform::WriteCall shortThenFailing = [](int fd, const void* data, size_t size) -> ssize_t {
        static bool wrote = false;
        if (wrote) {
            errno = ENOSPC;
            return -1;
        }
        wrote = true;
        return ::write(fd, data, size / 2);
    };
    const Case cases[] = {
        {"a path with LF", {"/a/p1", "/a/p\n2"}, ::write},
        {"a path too long", {std::string(4096, 'p')}, ::write},
        {"a path not UTF-8", {"/a/\xe8"}, ::write},
        {"write fails", {"/a/p1"}, failing},
        {"write fails after a part", {"/a/p1", "/a/p2"}, shortThenFailing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::writeSelectionList(c.paths, c.write), "");
        EXPECT_TRUE(listsIn(tmp_.path()).empty());
    }
}

// Only TMPDIR chooses the shared folder. Unset or empty gives /tmp, and TMP is ignored even when
// it is set.
TEST(SharedTempFolder, FollowsTmpdirOnly) {
    testkit::TempDir dir;
    struct Case {
        const char* name;
        const char* tmpdir;
        const char* tmp;
        std::string expected;
    };
    const Case cases[] = {
        {"set", dir.path().c_str(), nullptr, dir.path()},
        {"unset", nullptr, nullptr, "/tmp"},
        {"empty", "", nullptr, "/tmp"},
        {"TMP is not looked at", nullptr, dir.path().c_str(), "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        testkit::ScopedEnv tmp("TMP", c.tmp);
        EXPECT_EQ(platform::sharedTempFolder(), c.expected);
    }
}

// Writer and reader must agree on the folder: a list written under /tmp stays a list only while
// TMPDIR still leads there.
TEST(SharedTempFolder, WriterAndReaderMeetInTmpWithoutTmpdir) {
    testkit::ScopedEnv tmpdir("TMPDIR", nullptr);
    const std::string name = platform::writeSelectionList({"/a/p1"});
    // rfind at position 0 is a prefix test, so the name must start with /tmp/ostrovatmp.
    ASSERT_EQ(name.rfind("/tmp/ostrovatmp", 0), 0u) << name;
    {
        // Under another TMPDIR the same file is a document.
        testkit::TempDir other;
        testkit::ScopedEnv elsewhere("TMPDIR", other.path().c_str());
        // As a NotAList the file is left in place, which is why the read after this block still
        // finds it.
        EXPECT_EQ(platform::readSelectionList(name).outcome, ListRead::NotAList);
    }
    const auto read = platform::readSelectionList(name);
    EXPECT_EQ(read.outcome, ListRead::Read);
    EXPECT_EQ(read.paths, std::vector<std::string>{"/a/p1"});
    EXPECT_FALSE(present(name));
}

}  // namespace
