// The desktop's small helpers: temporary names in the private folder and
// the file opener with its warning, against a stand-in xdg-open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/defs.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "open_with_shell.h"
#include "run_program.h"
#include "scoped_env.h"
#include "scripted_prompts.h"
#include "program_file.h"
#include "temp_dir.h"
#include "temp_names.h"
#include "text_conversion.h"

namespace {

// This returns the permission bits only, because 07777 masks off the file type. It returns 0 when
// stat fails, which no expected mode equals.
mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Twenty calls must give twenty distinct names under folder + "/ovt", and none of them may exist
// yet: a name is handed out without a file being created. The folder has mode 0700 and no trailing
// slash, so folder + "/ovt" is the exact prefix.
TEST(TempNames, FreshNamesInAPrivateFolder) {
    const std::string folder = LocalBytes(GetTempDirectory());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_NE(folder.back(), '/');
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const std::string name = LocalBytes(MakeTempFileName("ovt"));
        EXPECT_EQ(name.rfind(folder + "/ovt", 0), 0u) << name;
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);
    // The C variant hands back a heap string that the caller releases with free.
    char* copy = MakeTempFileNameC("ovc");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy).rfind(folder + "/ovc", 0), 0u);
    free(copy);
}

// A prefix that contains a folder keeps the name in that folder instead of the private one.
TEST(TempNames, APrefixWithAFolderStaysThere) {
    testkit::TempDir dir;
    const std::string name = LocalBytes(MakeTempFileName(FromUtf8(dir.file("firma").c_str())));
    EXPECT_EQ(name.rfind(dir.file("firma"), 0), 0u) << name;
    EXPECT_FALSE(std::filesystem::exists(name));
}

// The probe prints its private folder on the first line of output, then ends either by returning
// from main or by calling exit. In both cases the folder must be gone once the process has ended.
TEST(TempNames, TheFolderGoesWithTheProcess) {
    for (const char* end : {"return", "exit"}) {
        SCOPED_TRACE(end);
        const testkit::ProgramResult run = testkit::runProgram({TEMP_NAMES_PROBE, end});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string folder = run.output.substr(0, run.output.find('\n'));
        ASSERT_FALSE(folder.empty());
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    }
}

// A stand-in xdg-open first on PATH: each run writes its arguments, one a
// line after their count, to a file of its own in the record folder.
class OpenWithShellTest : public ::testing::Test {
protected:
    // The script writes to a .part file and renames it to .done, so records() never reads a
    // half-written list. mktemp gives each run its own name, so overlapping runs do not overwrite
    // each other.
    OpenWithShellTest() {
        std::filesystem::create_directories(dir.file("bin"));
        std::filesystem::create_directories(dir.file("record"));
        const std::string opener = dir.file("bin/xdg-open");
        testkit::writeFile(opener,
                           "#!/bin/sh\n"
                           "out=$(mktemp \"$RECORD/open.XXXXXX\")\n"
                           "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.part\"\n"
                           "mv \"$out.part\" \"$out.done\"\n");
        // Without the execute bit, the opener could not be run from PATH.
        chmod(opener.c_str(), 0755);
    }

    // The argument lists recorded so far.
    std::vector<std::string> records() const {
        // Only finished .done files are read. Their order follows the directory listing, not the
        // order of the runs.
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("record")))
            if (entry.path().extension() == ".done") found.push_back(testkit::readFile(entry.path()));
        return found;
    }
    // This polls every 20 ms for up to 20 seconds to allow for runs that finish after
    // OpenWithShell has returned. On timeout it returns what it has, so the comparison that
    // follows fails.
    std::vector<std::string> waitForRecords(size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> found = records();
        while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            found = records();
        }
        return found;
    }

    testkit::TempDir dir;
    // The script writes into $RECORD, so this points it at the fixture's folder for the fixture's
    // lifetime.
    testkit::ScopedEnv record{"RECORD", dir.file("record").c_str()};
};

// This is the warning a file that counts as a program must raise; rows with an answer script
// exactly this box.
const wxString kWarning =
    "ATTENZIONE!!! Il file che si intende aprire sembra contenere codice eseguibile.\n"
    "Selezionare \"SI\" per eseguire il file prima della sottoscrizione o \"NO\" per procedere "
    "direttamente alla firma.";

// Putting the bin folder first on PATH makes the recording opener the one that is found. A wxYES
// answer opens the file, wxNO leaves it unopened, and 0 means no box may appear. With check false,
// even setup.exe opens without asking. The last row's shell syntax must reach the opener as plain
// text, so no file named pwned appears in the working folder.
TEST_F(OpenWithShellTest, ProgramsAskFirstAndThePathIsOneArgument) {
    const std::string path = std::string(getenv("PATH") != nullptr ? getenv("PATH") : "");
    testkit::ScopedEnv searchPath("PATH", (dir.file("bin") + ":" + path).c_str());
    struct Case {
        const char* name;
        bool check;
        int answer;  // 0: no box expected
        bool opened;
    };
    const Case cases[] = {
        {"/tmp/dati/setup.exe", true, wxYES, true},
        {"/tmp/dati/Run.Bat", true, wxNO, false},
        {"/tmp/dati/x.sh", true, wxYES, true},
        {"/tmp/dati/app.desktop", true, wxNO, false},
        {"/tmp/dati/report.pdf", true, 0, true},
        {"/tmp/dati/tool.py", true, wxNO, false},
        {"/tmp/dati/app.desktop ", true, wxNO, false},
        {"/tmp/dati/x.AppImage", true, wxNO, false},
        {"/tmp/dati/archive.jar.p7m", true, 0, true},
        {"/tmp/dati/x.bash", true, wxNO, false},
        {"/tmp/dati/setup.msi", true, wxNO, false},
        {"/tmp/dati/x.ps1", true, wxNO, false},
        {"/tmp/dati/x.lnk", true, wxNO, false},
        {"/tmp/dati/x.COM", true, wxNO, false},
        {"/tmp/dati/x.scr", true, wxNO, false},
        {"/tmp/dati/x.jnlp", true, wxNO, false},
        {"/tmp/dati/x.deb", true, wxYES, true},
        {"/tmp/dati/x.rpm", true, wxNO, false},
        {"/tmp/dati/x.snap", true, wxNO, false},
        {"/tmp/dati/x.flatpakref", true, wxNO, false},
        {"/tmp/dati/x.deb.pdf", true, 0, true},
        {"/tmp/dati/setup.exe", false, 0, true},
        {"/tmp/dati/my file; $(touch pwned) `id`.pdf", true, 0, true},
    };
    // A multiset is used because records arrive in no fixed order and /tmp/dati/setup.exe opens
    // twice.
    std::multiset<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<testkit::ScriptedBox> script;
        if (c.answer != 0) script.push_back({kWarning, "ATTENZIONE!!! ", wxYES_NO | wxICON_QUESTION, c.answer});
        testkit::ScriptedPrompts prompts(script);
        // OpenWithShell returns false here, where an opener is found; the test without an opener
        // expects true.
        EXPECT_FALSE(OpenWithShell(FromUtf8(c.name), c.check));
        // Each opened row expects a count of 1 followed by the whole path. The name, spaces and
        // all, must have reached the opener as a single argument.
        if (c.opened) expected.insert(std::string("1\n") + c.name + "\n");
    }
    const std::vector<std::string> found = waitForRecords(expected.size());
    EXPECT_EQ(std::multiset<std::string>(found.begin(), found.end()), expected);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// Names and contents on disk: the system's answer, not a list of endings.
TEST(ProgramFile, IsAskedOfTheSystem) {
    testkit::TempDir dir;
    std::string elf = testkit::readFile("/bin/true");
    // This is a prefix of /bin/true, cut or padded to 4096 bytes, which gives real ELF content for
    // the rows that need it.
    elf.resize(4096);
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string desktopEntry = "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c id\n";
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        bool program;
    };
    // An executable bit alone makes a program ("plain-with-bit" is true, "notes" is false). An
    // extension in any letter case does too, even with no shebang ("z.bash", "tool.PY"). Names
    // ending in spaces or dots still count. A PDF, a PNG and an .odt.p7m do not.
    const Case cases[] = {
        {"script", "#!/bin/sh\necho hi\n", 0644, true},
        {"script-with-bit", "#!/bin/sh\necho hi\n", 0755, true},
        {"plain-with-bit", "just words\n", 0700, true},
        {"tool.py", "print(1)\n", 0644, true},
        {"tool.PY", "print(1)\n", 0644, true},
        {"setup.run", "#!/bin/sh\nexec true\n", 0644, true},
        {"x.AppImage", elf, 0644, true},
        {"y.bash", "#!/bin/bash\necho hi\n", 0644, true},
        {"z.bash", "echo hi\n", 0644, true},
        {"z.Zsh", "echo hi\n", 0644, true},
        {"setup.msi", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), 0644, true},
        {"x.ps1", "Write-Output hi\n", 0644, true},
        {"x.lnk", std::string("L\0\0\0\x01\x14\x02\0", 8), 0644, true},
        {"x.jnlp", "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\"/>\n", 0644, true},
        {"x.deb", "!<arch>\ndebian-binary   ", 0644, true},
        {"x.flatpakref", "[Flatpak Ref]\nName=x\n", 0644, true},
        {"app.desktop ", desktopEntry, 0644, true},
        {"app.desktop..", desktopEntry, 0644, true},
        {"program", elf, 0644, true},
        {"library.so", elf, 0644, true},
        {"setup.exe.", "MZ", 0644, true},
        {"report.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", 0644, false},
        {"notes.txt", "just words\n", 0644, false},
        {"notes", "just words\n", 0644, false},
        {"picture.png", png, 0644, false},
        {"letter.odt.p7m", std::string("\x30\x80\x06\x09", 4), 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        testkit::writeFile(path, c.content);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(desktop::IsProgramFile(path), c.program);
    }
    // A name alone, with no file behind it.
    EXPECT_TRUE(desktop::IsProgramFile(dir.file("missing.sh")));
    EXPECT_FALSE(desktop::IsProgramFile(dir.file("missing.pdf")));
    EXPECT_FALSE(desktop::IsProgramFile(dir.path()));
}

TEST_F(OpenWithShellTest, WithoutAnOpenerTheShellFailed) {
    // PATH holds only a folder that does not exist, so no opener is found and OpenWithShell
    // returns true.
    testkit::ScopedEnv searchPath("PATH", dir.file("empty").c_str());
    testkit::ScriptedPrompts prompts;
    EXPECT_TRUE(OpenWithShell("/tmp/dati/report.pdf", true));
}

}  // namespace
