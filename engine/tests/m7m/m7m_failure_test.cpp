// What M7M_union and M7M_divide do when something is wrong: nothing is
// destroyed, nothing half-written stays behind, and the result says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "halvard.h"
#include "m7m_fixture.h"
#include "temp_dir.h"

namespace {

using testkit::fileExists;
using testkit::readFile;
using testkit::writeFile;

// Files may grow to `limit` bytes while it lives; a write beyond fails with
// EFBIG instead of killing the process.
class FileSizeLimit {
public:
    // The handler is swapped before the limit is lowered, so no write in between can meet the
    // signal's default action. Only the soft limit rlim_cur changes; the hard limit in saved_
    // stays, so the destructor can raise it again.
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // The limit is restored before the handler, so writes can no longer pass the limit by the time
    // the old handler is back.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t oldHandler_;
};

// Members start in declaration order, so dir exists before the three paths are built from it. Only
// the two inputs are written; output starts absent.
struct Inputs {
    testkit::TempDir dir;
    std::string envelope = dir.file("doc.p7m");
    std::string timeMark = dir.file("doc.tsr");
    std::string output = dir.file("doc.m7m");
    Inputs() {
        writeFile(envelope, "ENVELOPE");
        writeFile(timeMark, "TIMEMARK");
    }
};

// Every refusal returns 1. A missing envelope or time mark must not create the output. The nullptr
// rows check that a null path is refused the same way.
TEST(M7mUnionFailures, MissingInputsLeaveNoOutput) {
    Inputs in;
    EXPECT_EQ(M7M_union(in.dir.file("missing.p7m").c_str(), in.timeMark.c_str(), in.output.c_str()), 1);
    EXPECT_FALSE(fileExists(in.output));
    EXPECT_EQ(M7M_union(in.envelope.c_str(), in.dir.file("missing.tsr").c_str(), in.output.c_str()), 1);
    EXPECT_FALSE(fileExists(in.output));
    EXPECT_EQ(M7M_union(nullptr, in.timeMark.c_str(), in.output.c_str()), 1);
    EXPECT_EQ(M7M_union(in.envelope.c_str(), in.timeMark.c_str(), nullptr), 1);
    // A folder passed as the envelope path must be refused before any output exists.
    EXPECT_EQ(M7M_union(in.dir.path().c_str(), in.timeMark.c_str(), in.output.c_str()), 1) << "a folder";
    EXPECT_FALSE(fileExists(in.output));
}

// The missing time mark is caught before the output is touched, so an earlier file at that path
// keeps its bytes.
TEST(M7mUnionFailures, MissingTimeMarkKeepsAnExistingOutput) {
    Inputs in;
    writeFile(in.output, "an older m7m");
    EXPECT_EQ(M7M_union(in.envelope.c_str(), in.dir.file("missing.tsr").c_str(), in.output.c_str()), 1);
    EXPECT_EQ(readFile(in.output), "an older m7m");
}

TEST(M7mUnionFailures, OutputThatIsAnInputIsRefused) {
    Inputs in;
    const std::string link = in.dir.file("link.tsr");
    // The hard link shares the time mark's file and the symlink points at the envelope. Each of
    // the four outputs is therefore the same file as an input, under a different name.
    ASSERT_EQ(::link(in.timeMark.c_str(), link.c_str()), 0);
    const std::string symlink = in.dir.file("sym.p7m");
    ASSERT_EQ(::symlink(in.envelope.c_str(), symlink.c_str()), 0);
    for (const std::string& output : {in.envelope, in.timeMark, link, symlink}) {
        SCOPED_TRACE(output);
        EXPECT_EQ(M7M_union(in.envelope.c_str(), in.timeMark.c_str(), output.c_str()), 1);
        // After each refusal both inputs must still hold their original bytes.
        EXPECT_EQ(readFile(in.envelope), "ENVELOPE");
        EXPECT_EQ(readFile(in.timeMark), "TIMEMARK");
    }
}

TEST(M7mUnionFailures, OutputInAMissingFolder) {
    Inputs in;
    EXPECT_EQ(M7M_union(in.envelope.c_str(), in.timeMark.c_str(), in.dir.file("no/such.m7m").c_str()), 1);
}

// A 64 KiB envelope against a 4096-byte limit makes the write fail partway through. The
// expectations require the old output at that path to be gone too, not left old or partial.
TEST(M7mUnionFailures, WriteErrorIsReportedAndTheOutputRemoved) {
    Inputs in;
    writeFile(in.envelope, std::string(64 * 1024, 'e'));
    writeFile(in.output, "an older m7m");
    int result = 0;
    {
        // The limit lives only in this block, so the checks below run with the normal limit.
        FileSizeLimit limit(4096);
        result = M7M_union(in.envelope.c_str(), in.timeMark.c_str(), in.output.c_str());
    }
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(fileExists(in.output));
}

// A written .m7m and the paths the split may be asked to write.
struct Written {
    // Members start in order: dir first, then the paths, then the expected bytes. The 70000-byte
    // envelope is larger than the 65536-byte limit used later.
    testkit::TempDir dir;
    std::string m7m = dir.file("doc.m7m");
    std::string envelope = dir.file("doc.p7m");
    std::string timeMark = dir.file("doc.tsr");
    std::string original = m7mtest::layout("doc.p7m", "doc.tsr", std::string(70000, 'E'), "TIMEMARK");
    Written() { writeFile(m7m, original); }
};

TEST(M7mDivideFailures, UnreadableFileWritesNothing) {
    Written w;
    // Valid MIME headers that describe no multipart file: the split must fail and write neither
    // output.
    writeFile(w.m7m, "Mime-Version: 1.0\r\nSubject: not ours\r\n\r\n");
    EXPECT_EQ(M7M_divide(w.m7m.c_str(), w.envelope.c_str(), w.timeMark.c_str()), 1);
    EXPECT_FALSE(fileExists(w.envelope));
    EXPECT_FALSE(fileExists(w.timeMark));
    EXPECT_EQ(M7M_divide(w.dir.file("missing.m7m").c_str(), w.envelope.c_str(), w.timeMark.c_str()), 1);
    EXPECT_EQ(M7M_divide(nullptr, w.envelope.c_str(), w.timeMark.c_str()), 1);
    EXPECT_FALSE(fileExists(w.envelope));
}

TEST(M7mDivideFailures, OutputsThatAreTheInputOrEachOtherAreRefused) {
    Written w;
    const std::string link = w.dir.file("link.m7m");
    ASSERT_EQ(::link(w.m7m.c_str(), link.c_str()), 0);
    // An existing envelope file whose bytes must survive every refused case below.
    writeFile(w.envelope, "old envelope");
    struct Case {
        const char* name;
        std::string envelope;
        std::string timeMark;
    };
    // Each case gives an output that is the input, a second name for it, or the same file as the
    // other output. The last case uses one path for a file that does not exist yet.
    const Case cases[] = {
        {"envelope output is the input", w.m7m, w.timeMark},
        {"time-mark output is the input", w.envelope, w.m7m},
        {"a hard link of the input", link, w.timeMark},
        {"both outputs one existing file", w.envelope, w.envelope},
        {"both outputs one new file", w.dir.file("new.out"), w.dir.file("new.out")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M7M_divide(w.m7m.c_str(), c.envelope.c_str(), c.timeMark.c_str()), 1);
        // Each refusal must leave the input, the old envelope file and the absence of both the
        // time mark and new.out unchanged.
        EXPECT_EQ(readFile(w.m7m), w.original);
        EXPECT_EQ(readFile(w.envelope), "old envelope");
        EXPECT_FALSE(fileExists(w.timeMark));
        EXPECT_FALSE(fileExists(w.dir.file("new.out")));
    }
}

TEST(M7mDivideFailures, UnwritableOutputWritesNeitherFile) {
    Written w;
    // One output path is unwritable in each call while the other is fine. The valid one must still
    // not appear, so both are checked before anything is written.
    EXPECT_EQ(M7M_divide(w.m7m.c_str(), w.envelope.c_str(), w.dir.file("no/such.tsr").c_str()), 1);
    EXPECT_EQ(M7M_divide(w.m7m.c_str(), w.dir.file("no/such.p7m").c_str(), w.timeMark.c_str()), 1);
    EXPECT_FALSE(fileExists(w.envelope));
    EXPECT_FALSE(fileExists(w.timeMark));
}

TEST(M7mDivideFailures, WriteErrorRemovesBothOutputs) {
    Written w;
    int result = 0;
    {
        // The 70000-byte envelope passes the 65536-byte limit, so writing it fails. The time mark
        // must be removed as well, even though its 8 bytes fit.
        FileSizeLimit limit(65536);
        result = M7M_divide(w.m7m.c_str(), w.envelope.c_str(), w.timeMark.c_str());
    }
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(fileExists(w.envelope));
    EXPECT_FALSE(fileExists(w.timeMark));
}

TEST(M7mDivideFailures, OutputsAreTruncated) {
    Written w;
    // Both outputs are first filled with 200000 bytes, more than either part. Exact equality
    // afterwards shows no old tail is left past the new content.
    writeFile(w.envelope, std::string(200000, 'x'));
    writeFile(w.timeMark, std::string(200000, 'y'));
    ASSERT_EQ(M7M_divide(w.m7m.c_str(), w.envelope.c_str(), w.timeMark.c_str()), 0);
    EXPECT_EQ(readFile(w.envelope), std::string(70000, 'E'));
    EXPECT_EQ(readFile(w.timeMark), "TIMEMARK");
}

}  // namespace
