// `cmake --install` of this build into a staged root, checked as laid out
// and then run from there: the installed programs find their library, their
// data, the card module the configure found and the registry entry the
// install wrote. Then the places of an install for several prefixes, its
// manifest, an install that cannot write, and the uninstall.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cms_kit.h"
#include "engine_fixture.h"
#include "pki_kit.h"
#include "run_program.h"
#include "running_program.h"
#include "softhsm.h"
#include "temp_dir.h"
#include "tsa_cert.h"
#include "tsa_server.h"
#include "window_environment.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

// The files of the installation root and their modes, nothing else.
const std::map<std::string, unsigned> kLayout = {
    {"bin/Vellumark", 0755},
    {"bin/tessut", 0755},
    {"bin/logo.png", 0644},
    {"bin/image/firma_ok.png", 0644},
    {"bin/image/firma_bad.png", 0644},
    {"bin/image/certificati_ok.png", 0644},
    {"bin/image/certificati_bad.png", 0644},
    {"lib/libhalvard.so", 0644},
    {"lib/libMalvoc.so", 0644},
    {"lib/tolmtoken.ini", 0644},
    {"lib/OstrovaCore.ini", 0644},
    {"lib/languages.xml", 0644},
    {"lib/ovUpdate.ini", 0644},
    {"lib/license.txt", 0644},
    {"db/root.db.p7m", 0644},
    {"db/root.cer", 0644},
    {"include/halvard.h", 0644},
};

// Uses lstat, so a link reports its own mode. A missing path gives 0, and only the permission and
// special bits are kept.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// DESTDIR stages the install, so files land below stage + prefix while they are configured for
// prefix.
testkit::ProgramOutput install(const std::string& stage, const std::string& prefix) {
    testkit::ProgramRun how;
    how.setEnv = {{"DESTDIR", stage}};
    return testkit::runProgram({CMAKE_PROGRAM, "--install", BUILD_FOLDER, "--prefix", prefix}, how);
}

const std::string kModule = "libpennotex-nautilus.so";
// Where an install below a prefix of its own puts the context-menu module.
const std::string kOwnModuleFolder = "/lib/nautilus/extensions-4";

// One staged install moved into place, shared by the tests below.
class InstalledRoot : public ::testing::Test {
protected:
    // Installs once for the whole suite, staged at the prefix root(). Renaming stage + root() onto
    // root() puts the files at the prefix they were configured for, which is what the registry
    // entry names.
    static void SetUpTestSuite() {
        dir_ = new testkit::TempDir;
        const testkit::ProgramOutput result = install(stage(), root());
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        // Kept so that a later test can search what the install printed.
        installOutput_ = new std::string(result.out + result.err);
        fs::rename(stage() + root(), root());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        delete installOutput_;
        installOutput_ = nullptr;
    }
    static std::string stage() { return dir_->file("stage"); }
    static std::string root() { return dir_->file("root"); }
    // A prefix of its own: the registry entry lies below it, and moves with it.
    static std::string registry() { return root() + "/etc/ostrova-registry.ini"; }

    // Runs the installed console tool from a scratch folder, with the installation's registry
    // entry and a private home. LD_LIBRARY_PATH is removed so the library can only be found
    // through the tool's run path.
    testkit::ProgramOutput tessut(const std::vector<std::string>& args, const std::string& input = "") const {
        testkit::ProgramRun how;
        how.input = input;
        how.folder = work_.path();
        how.setEnv = {{"OSTROVA_REGISTRY_FILE", registry()}, {"HOME", home_.path()}, {"USERPROFILE", home_.path()}};
        how.unsetEnv = {"LD_LIBRARY_PATH"};
        std::vector<std::string> argv{root() + "/bin/tessut"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testkit::runProgram(argv, how);
    }

    // Shared by every test of the suite, while home_ and work_ are made fresh for each test.
    static testkit::TempDir* dir_;
    static std::string* installOutput_;
    testkit::TempDir home_;
    testkit::TempDir work_;
};

testkit::TempDir* InstalledRoot::dir_ = nullptr;
std::string* InstalledRoot::installOutput_ = nullptr;

// OpenSC's module where Debian's package opensc-pkcs11 put it, by the
// package's own file list; "" when it is not installed.
std::string openScModule() {
    // A missing package makes dpkg fail, which gives "". Only a full path in a multiarch folder
    // that exists on disk is taken.
    const testkit::ProgramResult files = testkit::runProgram({"dpkg", "-L", "opensc-pkcs11"});
    if (files.exitCode != 0) return std::string();
    std::istringstream lines(files.output);
    const std::regex inMultiarchFolder("/usr/lib/[^/]+/opensc-pkcs11\\.so");
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, inMultiarchFolder) && fs::exists(line)) return line;
    return std::string();
}

TEST_F(InstalledRoot, HasTheLayoutModesAndNoKey) {
    std::map<std::string, unsigned> expected = kLayout;
    // Besides the layout, exactly the registry entry and the context-menu module lie below a root
    // that is its own prefix.
    expected["etc/ostrova-registry.ini"] = 0644;
    expected[kOwnModuleFolder.substr(1) + "/" + kModule] = 0644;
    std::map<std::string, unsigned> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root())) {
        if (entry.is_directory()) continue;
        const std::string path = entry.path().string();
        // The key is the path relative to the root, with root() and its "/" cut off, as in
        // kLayout.
        found[path.substr(root().size() + 1)] = modeOf(path);
        // No installed file may carry a PEM private key or the build tree's path.
        EXPECT_EQ(testkit::readFile(path).find("PRIVATE KEY-----"), std::string::npos) << path;
        EXPECT_EQ(testkit::readFile(path).find(BUILD_FOLDER), std::string::npos) << path << " names the build tree";
    }
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(fs::exists(root() + "/ssl"));
}

TEST_F(InstalledRoot, RegistryEntryNamesTheRoot) {
    EXPECT_EQ(modeOf(registry()), 0644u);
    EXPECT_EQ(testkit::readFile(registry()), "[SOFTWARE\\Brenvikor\\tolm]\nTolmRoot=" + root() + "/\n");
}

TEST_F(InstalledRoot, ContextMenuModuleIsBelowTheRoot) {
    const std::string module = root() + kOwnModuleFolder + "/" + kModule;
    EXPECT_TRUE(fs::is_regular_file(module)) << module;
    EXPECT_EQ(testkit::readFile(module).find(BUILD_FOLDER), std::string::npos);
}

// Each program must carry a run path relative to its own folder, and ldd must resolve every
// library, libhalvard from inside the root, without LD_LIBRARY_PATH.
TEST_F(InstalledRoot, ProgramsFindTheirLibraryBesideThem) {
    const struct {
        const char* file;
        const char* runPath;
    } rows[] = {
        {"bin/Vellumark", "[$ORIGIN/../lib]"},
        {"bin/tessut", "[$ORIGIN/../lib]"},
        {"lib/libMalvoc.so", "[$ORIGIN]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string dynamic = testkit::runProgramOrThrow({"readelf", "-d", root() + "/" + row.file});
        // The brackets around the path are how readelf prints a run path.
        EXPECT_NE(dynamic.find(std::string("Library runpath: ") + row.runPath), std::string::npos) << dynamic;
        testkit::ProgramRun how;
        how.unsetEnv = {"LD_LIBRARY_PATH"};
        const testkit::ProgramOutput linked = testkit::runProgram({"ldd", root() + "/" + row.file}, how);
        EXPECT_EQ(linked.exitCode, 0);
        EXPECT_EQ(linked.out.find("not found"), std::string::npos) << linked.out;
        EXPECT_NE(linked.out.find("libhalvard.so => " + root() + "/"), std::string::npos) << linked.out;
    }
    // The library itself carries no run path.
    EXPECT_EQ(testkit::runProgramOrThrow({"readelf", "-d", root() + "/lib/libhalvard.so"}).find("RUNPATH"),
              std::string::npos);
}

TEST_F(InstalledRoot, TrustDataIsTheBuildsOwn) {
    // The installed root store must verify as a CMS envelope against the build's anchor, and
    // root.cer must match the build's copy byte for byte.
    const testkit::ProgramResult verified =
        testkit::runProgram({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                             root() + "/db/root.db.p7m", "-CAfile", ROOTDB_ANCHOR, "-out", "/dev/null"});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(testkit::readFile(root() + "/db/root.cer"), testkit::readFile(INSTALLED_ROOTCER));
}

// A configure that found OpenSC's module lists it, so the installed programs
// see a card in any reader OpenSC drives without a word from the installer.
TEST_F(InstalledRoot, TokenListNamesOpenScWhenTheConfigureFoundIt) {
    const std::string module = openScModule();
    // Skipped rather than failed when there is no OpenSC module to find, or when the configure was
    // given modules of its own.
    if (module.empty()) GTEST_SKIP() << "the package opensc-pkcs11 is not installed: the token list stays empty";
    if (!TOKEN_MODULES_ARE_DEFAULT) GTEST_SKIP() << "configured with OSTROVA_TOKEN_MODULES of its own";
    // The expected file has one entry, with CR LF line ends, naming the module path found through
    // dpkg.
    EXPECT_EQ(testkit::readFile(root() + "/lib/tolmtoken.ini"),
              "[PKCS11]\r\nNumTokens=1\r\nName1=OpenSC\r\nDriver1=" + module + "\r\n");
    EXPECT_EQ(installOutput_->find("lists no card module"), std::string::npos) << *installOutput_;
}

// Each step works on the previous step's output. It lists cards, signs, adds a time mark, joins
// the two in the desktop program, and splits the result back into parts that must equal the
// originals.
TEST_F(InstalledRoot, ConsoleToolAndDesktopProgramRunFromTheInstallation) {
    // Before any card module is listed, the tool reports "no card ".
    testkit::ProgramOutput result = tessut({"l"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "no card \n");

    testkit::pkcs11::SoftHsm hsm;
    const testkit::pkcs11::Token card{"Installata"};
    hsm.createToken(card);
    const testkit::Credential issuer = testkit::makeRoot("Ostrova Test Installazione CA");
    testkit::cms::addCardIdentity(hsm, card, "01", issuer, testkit::signerSpec("Mario", "Rossi", "RSSMRA80A01H501U"));
    // Rewrites the installed token list so that it names only the SoftHSM2 module.
    testkit::pkcs11::writeTokenList(root(), {{"SoftHSM2", testkit::pkcs11::kSoftHsmModule}});

    result = tessut({"l"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Cert:01\n"), std::string::npos) << result.out;

    testkit::writeFile(work_.file("contract.txt"), "The parties agree.\n");
    const std::string slot = std::to_string(hsm.slotOf(card.label));
    // The PIN is fed to the tool on its standard input.
    result = tessut({"s", "contract.txt", "contract.txt.p7m", "01", slot, "0", "-"}, card.pin + "\n");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const testkit::ProgramResult envelope = testkit::cms::opensslVerify(work_.file("contract.txt.p7m"), {});
    EXPECT_EQ(envelope.exitCode, 0) << envelope.output;

    const testkit::Credential tsaRoot = testkit::makeRoot("Ostrova Test Installazione TSA Root");
    // A local time-stamp server whose certificate chains to its own test root, used by the "m"
    // command and checked by OpenSSL just below.
    testkit::TsaServer tsa(testkit::makeTsa(tsaRoot));
    result = tessut({"m", "contract.txt.p7m", "contract.txt.p7m.tsr", tsa.url(), "", ""});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    testkit::writeFile(work_.file("tsa-root.pem"), tsaRoot.certPem());
    const testkit::ProgramResult mark = testkit::runProgram(
        {"openssl", "ts", "-verify", "-data", work_.file("contract.txt.p7m"), "-in", work_.file("contract.txt.p7m.tsr"),
         "-CAfile", work_.file("tsa-root.pem"), "-untrusted", tsa.certPath()});
    EXPECT_EQ(mark.exitCode, 0) << mark.output;

    // The installed desktop program joins the two on a display of its own.
    const testkit::gui::WindowEnvironment windows;
    const testkit::gui::Xvfb display;
    const testkit::TempDir runtime;  // its temporary files and hand-over socket
    {
        testkit::gui::RunningProgram vellumark({root() + "/bin/Vellumark", "-m7", work_.file("contract.txt.p7m"),
                                                work_.file("contract.txt.p7m.tsr"), work_.file("contract.m7m")},
                                               {{{"OSTROVA_REGISTRY_FILE", registry()},
                                                 {"HOME", home_.path()},
                                                 {"USERPROFILE", home_.path()},
                                                 {"TMPDIR", runtime.path()},
                                                 {"XDG_RUNTIME_DIR", runtime.path()}},
                                                {"LD_LIBRARY_PATH"}});
        // The join's success box; a failed join shows none.
        const testkit::gui::WindowId box = vellumark.waitForWindow("Firma", std::chrono::seconds(60));
        ASSERT_NE(box, 0u) << vellumark.output();
        // Dismissing the success box lets the program finish.
        ASSERT_TRUE(vellumark.key(box, "Return"));
        const std::optional<testkit::gui::ChildEnd> end = vellumark.waitForExit();
        ASSERT_TRUE(end.has_value());
        ASSERT_FALSE(end->signalled) << "signal " << end->signal << "\n" << vellumark.output();
        // The command line ends start-up, which the toolkit reports as status 255.
        EXPECT_EQ(end->exitCode, 255) << vellumark.output();
    }
    // After the program exits, it must have removed its temporary files and socket.
    EXPECT_TRUE(fs::is_empty(runtime.path())) << "left behind in " << runtime.path();

    // Splits the joined file again; both parts must match what went in.
    result = tessut({"d", "contract.m7m", "back.p7m", "back.tsr"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(testkit::readFile(work_.file("back.p7m")), testkit::readFile(work_.file("contract.txt.p7m")));
    EXPECT_EQ(testkit::readFile(work_.file("back.tsr")), testkit::readFile(work_.file("contract.txt.p7m.tsr")));
}

TEST(InstallPrefix, ASystemPrefixIsRefusedBeforeAnyFile) {
    // Trailing-slash and root forms are refused too, and the stage folder must not even be
    // created.
    for (const char* prefix : {"/usr/local", "/usr", "/", "/usr/local/"}) {
        SCOPED_TRACE(prefix);
        testkit::TempDir dir;
        const testkit::ProgramOutput result = install(dir.file("stage"), prefix);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find("is a system folder"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(dir.file("stage")));
    }
}

// Every regular file and link below a folder, as absolute paths of the
// installed system (the folder cut off).
std::set<std::string> filesBelow(const std::string& folder) {
    // Cutting the folder off makes stage paths read as the absolute paths of the installed system.
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.insert(entry.path().string().substr(folder.size()));
    return files;
}

// CMake wraps its error messages: every run of blanks and line ends as one space.
std::string oneLine(const std::string& text) {
    // Leading blanks are dropped and a run of blanks becomes one space. For example, "a \n  b"
    // becomes "a b". Tabs are kept as they are.
    std::string line;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    return line;
}

std::set<std::string> manifestLines() {
    // CMake rewrites the manifest on each install, so it reflects the latest install only.
    std::set<std::string> lines;
    std::istringstream text(testkit::readFile(std::string(BUILD_FOLDER) + "/install_manifest.txt"));
    for (std::string line; std::getline(text, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

TEST(InstallPlaces, EveryPlaceFollowsThePrefixInForceAndTheUninstallRemovesAll) {
    // Prefixes below /opt put the entry below /etc/opt. Other prefixes keep it below the prefix
    // itself. Only the home-folder prefix puts the module in a folder of its own.
    const std::string system = EXTENSION_DIR;
    const struct {
        const char* prefix;
        const char* registry;  // where the entry lies
        std::string moduleFolder;
    } rows[] = {
        {"/opt/ostrova", "/etc/opt/ostrova/ostrova-registry.ini", system},
        {"/opt/elsewhere", "/etc/opt/elsewhere/ostrova-registry.ini", system},
        {"/opt/elsewhere/", "/etc/opt/elsewhere/ostrova-registry.ini", system},
        {"/usr/lib/ostrova", "/usr/lib/ostrova/etc/ostrova-registry.ini", system},
        {"/home/someone/ostrova", "/home/someone/ostrova/etc/ostrova-registry.ini",
         "/home/someone/ostrova" + kOwnModuleFolder},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefix);
        // Trailing slashes are cut, so "/opt/elsewhere/" gives the root "/opt/elsewhere".
        const std::string root = std::string(row.prefix).substr(0, std::string(row.prefix).find_last_not_of('/') + 1);
        testkit::TempDir dir;
        const std::string stage = dir.file("stage");
        const testkit::ProgramOutput result = install(stage, row.prefix);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

        EXPECT_EQ(testkit::readFile(stage + row.registry), "[SOFTWARE\\Brenvikor\\tolm]\nTolmRoot=" + root + "/\n");
        EXPECT_EQ(modeOf(stage + row.registry), 0644u);
        // The configured prefix's entry is never touched by another prefix's install.
        if (std::string(row.registry) != REGISTRY_FILE) {
            EXPECT_FALSE(fs::exists(stage + REGISTRY_FILE));
            EXPECT_NE(result.out.find("OSTROVA_REGISTRY_FILE=" + std::string(row.registry)), std::string::npos)
                << result.out;
        }

        // The staged tree and the manifest must both hold exactly the layout below the root, the
        // registry entry and the module.
        std::set<std::string> expected{row.registry, row.moduleFolder + "/" + kModule};
        for (const auto& file : kLayout) expected.insert(root + "/" + file.first);
        EXPECT_EQ(filesBelow(stage), expected);
        EXPECT_EQ(manifestLines(), expected);

        // The note about where GNOME Files loads modules appears exactly when the module goes to a
        // folder of its own.
        const bool ownFolder = row.moduleFolder != system;
        EXPECT_EQ(result.out.find("GNOME Files loads modules only from " + system) != std::string::npos, ownFolder)
            << result.out;

        testkit::ProgramRun how;
        how.setEnv = {{"DESTDIR", stage}};
        // The uninstall script is given the same DESTDIR, and it must empty the stage while
        // leaving the stage folder itself in place.
        const testkit::ProgramOutput removed = testkit::runProgram({UNINSTALL_SCRIPT, BUILD_FOLDER}, how);
        EXPECT_EQ(removed.exitCode, 0) << removed.out << removed.err;
        EXPECT_TRUE(fs::is_directory(stage));
        EXPECT_TRUE(fs::is_empty(stage)) << testkit::runProgramOrThrow({"find", stage});
    }
}

// An ordinary user installing into a root-owned prefix: the install names
// the folder it cannot write and copies nothing.
TEST(InstallPlaces, AnInstallThatCannotWriteStopsBeforeCopying) {
    // Needs root to run the install as the user nobody, and that user must be able to read the
    // build tree's install script.
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0) GTEST_SKIP() << "needs root and runuser";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    if (testkit::runProgram(
            {"runuser", "-u", "nobody", "--", "test", "-r", std::string(BUILD_FOLDER) + "/cmake_install.cmake"})
            .exitCode != 0)
        GTEST_SKIP() << "the build tree is out of that user's reach";
    const struct {
        const char* prefix;
        const char* unwritable;  // the folder the error names, below the stage
    } rows[] = {
        {"/opt/ostrova", "/etc/opt/ostrova"},
        {"/opt/ostrova/", "/etc/opt/ostrova"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefix);
        testkit::TempDir dir;
        const std::string stage = dir.file("stage");
        // The prefix folder exists but, at mode 0755 and owned by root, it can be read by nobody
        // and not written.
        fs::create_directories(stage + "/opt/ostrova");
        for (const std::string& folder : {dir.path(), stage, stage + "/opt", stage + "/opt/ostrova"})
            fs::permissions(folder, fs::perms(0755));
        // Compared after the run: a failed install must leave the manifest of the suite's own
        // install untouched.
        const std::string before = testkit::readFile(std::string(BUILD_FOLDER) + "/install_manifest.txt");
        testkit::ProgramRun how;
        how.setEnv = {{"DESTDIR", stage}};
        const testkit::ProgramOutput result = testkit::runProgram(
            {"runuser", "-u", "nobody", "--", CMAKE_PROGRAM, "--install", BUILD_FOLDER, "--prefix", row.prefix}, how);
        EXPECT_NE(result.exitCode, 0);
        const std::string error = oneLine(result.err);
        // The error names the folder to be created and the nearest existing folder, here the stage
        // itself, that nobody cannot write.
        EXPECT_NE(error.find("Cannot install into the folder " + stage + row.unwritable + ": " + stage +
                             " is not writable by this user. Nothing was copied."),
                  std::string::npos)
            << result.err;
        // No "Installing:" line appears, so no file copy was even started.
        EXPECT_EQ(result.out.find("Installing:"), std::string::npos) << result.out;
        EXPECT_EQ(filesBelow(stage), std::set<std::string>{});
        EXPECT_EQ(testkit::readFile(std::string(BUILD_FOLDER) + "/install_manifest.txt"), before);
    }
}

// A file where the install needs a folder: named, and nothing copied.
TEST(InstallPlaces, AFileWhereAFolderGoesStopsBeforeCopying) {
    // A file at /etc/opt blocks a folder below it, while a file at /opt/ostrova/db blocks that
    // very folder.
    const struct {
        const char* file;    // made below the stage
        const char* folder;  // the folder the error names, below the stage
    } rows[] = {
        {"/etc/opt", "/etc/opt/ostrova"},
        {"/opt/ostrova/db", "/opt/ostrova/db"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        testkit::TempDir dir;
        const std::string stage = dir.file("stage");
        // Creates the parent folders so that only the planted file stands in the install's way.
        fs::create_directories(fs::path(stage + row.file).parent_path());
        testkit::writeFile(stage + row.file, "not a folder");
        const testkit::ProgramOutput result = install(stage, "/opt/ostrova");
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(oneLine(result.err)
                      .find("Cannot install into the folder " + stage + row.folder + ": " + stage + row.file +
                            " is not a folder. Nothing was copied."),
                  std::string::npos)
            << result.err;
        // Only the planted file is left below the stage, so nothing was copied.
        EXPECT_EQ(filesBelow(stage), std::set<std::string>{row.file});
    }
}

}  // namespace
