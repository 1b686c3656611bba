// The POSIX file toolkit: writes that survive signals and short writes, the
// capped whole-file read that refuses FIFOs and folders, the temporary
// file that is gone unless it was kept, the umask read without setting it,
// and the private folder made or refused.
#include "platform/posix/posix_file.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace {

// What a fake write(2) does on each call, cycling: a signal before any byte,
// one byte only, the rest of what it was given.
std::string g_written;
// Counts calls to the fake write. Each case resets it so the cycle starts at the EINTR step.
int g_call = 0;

// For the 20-byte payload the calls go: EINTR, then "0" alone, then the other 19 bytes. writeAll
// must therefore retry after the signal and resume after the single byte at the right offset.
ssize_t interruptedThenShort(int, const void* data, size_t size) {
    switch (g_call++ % 3) {
        case 0:
            errno = EINTR;
            return -1;
        case 1:
            g_written.append(static_cast<const char*>(data), 1);
            return 1;
        default:
            g_written.append(static_cast<const char*>(data), size);
            return static_cast<ssize_t>(size);
    }
}
ssize_t failsWithIo(int, const void*, size_t) {
    errno = EIO;
    return -1;
}
// A zero count with no error must end in failure instead of being retried.
ssize_t writesNothing(int, const void*, size_t) { return 0; }

TEST(PosixFile, WriteAllResumesAndStopsOnlyOnRealFailures) {
    struct Case {
        const char* name;
        platform::WriteCall write;
        bool ok;
    };
    const Case cases[] = {
        {"signals and short writes resume", interruptedThenShort, true},
        {"an I/O error fails", failsWithIo, false},
        {"a write of nothing fails", writesNothing, false},
    };
    const std::string payload = "0123456789abcdefghij";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_written.clear();
        g_call = 0;
        // The descriptor -1 is never used, because each fake ignores it.
        EXPECT_EQ(platform::writeAll(-1, payload.data(), payload.size(), c.write), c.ok);
        if (c.ok) {
            EXPECT_EQ(g_written, payload);
        }
    }
}

// Does nothing. Installing it keeps SIGUSR1 from ending the process, so the signal only interrupts
// the blocked write.
void ignoreSignal(int) {}

// A real pipe that fills up: the writer blocks, is interrupted by signals
// (no SA_RESTART, so write returns EINTR or a short count) and still delivers
// every byte in order.
TEST(PosixFile, WriteAllDeliversALargeBufferThroughAPipeUnderSignals) {
    struct sigaction action {
    }, previous{};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // The previous action is restored at the end, so later tests see SIGUSR1 as before.
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // 8 MiB is far more than a pipe holds, so the writer blocks many times. Each byte depends on
    // both its position and its 4 KiB block number, so a lost, repeated or reordered chunk does
    // not compare equal.
    std::string payload(8 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + i / 4096);

    std::string received;
    std::thread reader([&] {
        char block[4096];
        for (;;) {
            // Slow enough that the writer blocks on a full pipe again and again.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            const ssize_t n = platform::readRetrying(ends[0], block, sizeof block);
            // Zero arrives once the write end is closed after writeAll returns; an error also ends
            // the loop.
            if (n <= 0) break;
            received.append(block, static_cast<size_t>(n));
        }
    });
    std::atomic<bool> done{false};
    // The signals go to this thread, the one blocked inside writeAll.
    const pthread_t writer = pthread_self();
    std::thread signaller([&] {
        while (!done) {
            pthread_kill(writer, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    const bool ok = platform::writeAll(ends[1], payload.data(), payload.size());
    // The signaller stops before the write end is closed, and the reader sees end of file only
    // after every byte has been sent.
    done = true;
    signaller.join();
    close(ends[1]);
    reader.join();
    close(ends[0]);
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_TRUE(ok);
    // EXPECT_TRUE over == keeps 8 MiB out of the failure message, which gives the sizes instead.
    EXPECT_TRUE(received == payload) << "received " << received.size() << " of " << payload.size() << " bytes";
}

TEST(PosixFile, ReadRegularFileKeepsToTheCapAndToRegularFiles) {
    testkit::TempDir dir;
    const std::string text = "sixteen bytes!!\n";
    testkit::writeFile(dir.file("plain"), text);
    testkit::writeFile(dir.file("empty"), "");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    // 200 KiB, so the read takes many blocks.
    std::string large(200 * 1024, 'x');
    testkit::writeFile(dir.file("large"), large);

    struct Case {
        const char* name;
        std::string path;
        size_t cap;
        bool ok;
        std::string bytes;
    };
    // The cap is inclusive: the 16-byte file reads with cap 16 and fails with 15. Cap 0 still
    // reads an empty file.
    const Case cases[] = {
        {"under the cap", dir.file("plain"), 100, true, text},
        {"exactly the cap", dir.file("plain"), text.size(), true, text},
        {"one byte over the cap", dir.file("plain"), text.size() - 1, false, ""},
        {"many blocks, no cap", dir.file("large"), platform::kNoSizeCap, true, large},
        {"many blocks, over the cap", dir.file("large"), large.size() - 1, false, ""},
        {"empty file", dir.file("empty"), 0, true, ""},
        {"a FIFO is refused without waiting for a writer", dir.file("fifo"), platform::kNoSizeCap, false, ""},
        {"a folder is refused", dir.file("folder"), platform::kNoSizeCap, false, ""},
        {"a missing file", dir.file("missing"), platform::kNoSizeCap, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // bytes starts non-empty, so success must leave exactly the file's bytes, not the old text
        // plus them.
        std::string bytes = "left over";
        EXPECT_EQ(platform::readRegularFile(c.path, c.cap, &bytes), c.ok);
        if (c.ok) {
            EXPECT_TRUE(bytes == c.bytes);
        }
    }
}

TEST(PosixFile, TempFileIsRemovedUnlessKept) {
    testkit::TempDir dir;
    const std::string target = dir.file("target");
    struct Case {
        const char* name;
        bool keep;
        bool moved;
    };
    const Case cases[] = {
        {"dropped", false, false},
        {"kept", true, false},
        {"moved to another owner, then dropped", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        {
            // The XXXXXX is filled in to make a new file beside target; its mode 0600 is checked
            // below.
            platform::TempFile temp(target + ".XXXXXX");
            ASSERT_TRUE(temp.made());
            path = temp.path();
            EXPECT_EQ(path.compare(0, target.size() + 1, target + "."), 0) << "made beside its target";
            struct stat st {};
            ASSERT_EQ(fstat(temp.fd(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_TRUE(platform::writeAll(temp.fd(), "x", 1));
            // owner is declared after temp, so at the closing brace owner is destroyed first and
            // removes the moved file.
            platform::TempFile owner;
            if (c.moved) {
                owner = std::move(temp);
                // The move leaves temp not made, and owner takes its path.
                EXPECT_FALSE(temp.made());
                EXPECT_EQ(owner.path(), path);
            }
            if (c.keep) temp.keep();
        }
        // Out of scope, the file remains only when keep() was called.
        EXPECT_EQ(testkit::fileExists(path), c.keep);
        if (c.keep) {
            EXPECT_EQ(testkit::readFile(path), "x");
        }
    }

    // errno is cleared so the ENOENT below can only come from creating the file in a missing
    // folder.
    errno = 0;
    platform::TempFile nowhere(dir.file("no-such-folder/target.XXXXXX"));
    EXPECT_FALSE(nowhere.made());
    EXPECT_EQ(errno, ENOENT);
}

TEST(PosixFile, EnsurePrivateFolderMakesOrTakesOnlyAFolderOfItsOwn) {
    // A fixed umask makes the modes of the folders this test creates predictable; the previous
    // umask is restored at the end.
    const mode_t saved = umask(022);
    enum class Before { nothing, ownFolder, linkToFolder, file, othersFolder, noParent };
    struct Case {
        const char* name;
        Before before;
        bool ok;
        int error;      // errno when refused
        unsigned mode;  // the folder's mode afterwards, when ok
    };
    // A folder of this user is taken with its mode unchanged, even 0755. A link, a file or another
    // user's folder at the path fails with EEXIST, and a missing parent fails with ENOENT.
    const Case cases[] = {
        {"missing: made 0700", Before::nothing, true, 0, 0700},
        {"this user's folder: taken, mode untouched", Before::ownFolder, true, 0, 0755},
        {"a symbolic link to a folder of this user", Before::linkToFolder, false, EEXIST, 0},
        {"a regular file", Before::file, false, EEXIST, 0},
        {"another user's folder", Before::othersFolder, false, EEXIST, 0},
        {"no parent folder", Before::noParent, false, ENOENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        std::string path = dir.file(".Ostrova");
        const std::string elsewhere = dir.file("elsewhere");
        switch (c.before) {
            case Before::nothing:
                break;
            case Before::ownFolder:
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
                break;
            case Before::linkToFolder:
                ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
                ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
                break;
            case Before::file:
                testkit::writeFile(path, "x");
                break;
            case Before::othersFolder:
                // Handing a folder to another user with chown needs root, so this case is skipped
                // otherwise.
                if (geteuid() != 0) {
                    std::cout << "skipped: another user's folder needs root\n";
                    continue;
                }
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                break;
            case Before::noParent:
                path = dir.file("missing/.Ostrova");
                break;
        }
        errno = 0;
        EXPECT_EQ(platform::ensurePrivateFolder(path), c.ok);
        struct stat st {};
        if (c.ok) {
            // lstat checks the path itself rather than any link target.
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(st.st_uid, geteuid());
        } else {
            EXPECT_EQ(errno, c.error) << strerror(errno);
        }
        if (c.before == Before::linkToFolder) {
            EXPECT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays as it was";
        }
    }
    umask(saved);
}

TEST(PosixFile, CurrentUmaskIsReadAndLeftAsItWas) {
    const mode_t saved = umask(022);
    // The masks range from no permission bits to all of them, and each must read back unchanged.
    for (const mode_t mask : {mode_t{0}, mode_t{027}, mode_t{077}, mode_t{0777}}) {
        SCOPED_TRACE(mask);
        umask(mask);
        EXPECT_EQ(platform::currentUmask(), mask);
        // umask returns the mask it replaces, so setting it again returns whatever currentUmask
        // left in place.
        EXPECT_EQ(umask(mask), mask) << "reading it changed it";
    }
    umask(saved);
}

}  // namespace
