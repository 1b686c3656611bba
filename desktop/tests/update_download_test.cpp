// The update check and the worker against the update server's double over
// http (and https) on loopback, with the real library and a test
// installation: what is fetched with which credentials, which versions count
// as newer, the worker's event sequence, and what it leaves installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop_installation.h"
#include "engine_bridge.h"
#include "envelope_file.h"
#include "halvard.h"
#include "ostrova.h"
#include "pki_kit.h"
#include "root_db_version.h"
#include "rootdb_kit.h"
#include "text_conversion.h"
#include "child_process.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tinyproxy.h"
#include "update_check.h"
#include "version_order.h"
#include "update_server.h"
#include "update_thread.h"
#include "updater_signature.h"

namespace {

using testkit::update::basicAuthorization;
using testkit::update::description;
using testkit::update::Reply;
using testkit::update::UpdateServer;

const char* const kUser = "a1b2c3d4";
const char* const kPassword = "e5f6a7b8";
const char* const kInstalledDb = "2024.07.01";  // what the test installation's database says

struct App : Ostrova {
    using Ostrova::UpdateUrl;
};

mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

int networkQuestions = 0;
int stayOnline() {
    ++networkQuestions;
    return 0;
}

std::string rootDb(const char* version) {
    testkit::rootdb::Database db;
    db.version = version;
    return testkit::rootdb::signEnvelope(testkit::rootdb::rootDbBytes(db), testkit::rootdb::testSigner());
}

// content signed as `openssl cms -sign -stream` writes it, as other signing
// tools publish updates: BER, indefinite lengths, the content in a
// constructed OCTET STRING of pieces.
std::string berEnvelope(const std::string& content, const testkit::Credential& signer) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("content"), content);
    signer.writeCertPem(dir.file("signer.pem"));
    signer.writeKeyPem(dir.file("signer.key"));
    testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-stream", "-binary", "-nodetach", "-outform", "DER", "-in",
                                dir.file("content"), "-signer", dir.file("signer.pem"), "-inkey",
                                dir.file("signer.key"), "-out", dir.file("envelope")});
    // The form meant, as an independent reader sees it.
    EXPECT_EQ(testkit::runProgramOrThrow({"sh", "-c",
                                          "openssl asn1parse -inform DER -in \"$0\" | "
                                          "grep -c 'l=inf *cons: OCTET STRING' || true",
                                          dir.file("envelope")}),
              "1\n");
    return testkit::readFile(dir.file("envelope"));
}

std::string berRootDb(const char* version) {
    testkit::rootdb::Database db;
    db.version = version;
    return berEnvelope(testkit::rootdb::rootDbBytes(db), testkit::rootdb::testSigner());
}

std::string berUpdater(const std::string& program, const std::string& version) {
    return berEnvelope(testkit::update::updaterContent(version, program), testkit::update::testSigner());
}

// envelope with one byte of its content changed: a byte of probe, found in
// the file, so that it is not a header of the content's pieces.
std::string withContentByteChanged(std::string envelope, const std::string& probe) {
    const size_t at = envelope.find(probe);
    if (at == std::string::npos) throw std::runtime_error("the probe is not in the envelope");
    envelope[at + probe.size() / 2] ^= 0x20;
    return envelope;
}

class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testkit::update::testAnchorAvailable() || !testkit::rootdb::testAnchorAvailable())
            GTEST_SKIP() << "built with a real update or root database anchor";
    }
    void TearDown() override {
        StopEngine();
        SET_NetworkFunction(nullptr);
    }
    // The installation with these update settings, the library started on it.
    void install(const std::string& url, const std::string& user = kUser, const std::string& password = kPassword,
                 const std::string& version = "2.0") {
        testkit::DesktopInstallation::Options options;
        options.updateSettings = "[Ostrova]\nUpdateUrl=" + url + "\nVersion=" + version + "\nUpdateUser=" + user +
                                 "\nUpdatePassword=" + password + "\n";
        // The old one goes first: its environment would otherwise be put back
        // over the new one's.
        app.reset();
        installation.reset();
        installation = std::make_unique<testkit::DesktopInstallation>(options);
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
        app = std::make_unique<App>();
        app->ReadHomeDir();
        app->ReadEngineSettings();
        app->ReadInstallDir();
        ASSERT_EQ(StartEngine(), 0);
        app->LoadSettings();
        app->LoadUpdateSettings();
        networkQuestions = 0;
        SET_NetworkFunction(stayOnline);
    }
    // A URL on the description's own server.
    const char* at(const std::string& path) {
        urls.push_back(server.url(path));
        return urls.back().c_str();
    }
    std::string installedDb() const { return installation->root() + "db/root.db.p7m"; }
    std::string updater() const { return installation->userFile("update/OstrovaUpdate.exe"); }
    wxString libraryRootVersion() const {
        desktop::LibraryCall call;
        char* version = Tolm_GetRootVersion();
        const wxString text = FromLocal(version);
        BASE_free(version);
        return text;
    }

    // One worker run: its events in order, as the dialog gets them.
    std::vector<std::pair<int, std::string>> runWorker() {
        // Takes each event as the worker posts it, in order.
        struct Recorder : wxEvtHandler {
            std::mutex mutex;
            std::vector<std::pair<int, std::string>> events;
            void QueueEvent(wxEvent* event) override {
                auto* command = static_cast<wxCommandEvent*>(event);
                std::lock_guard<std::mutex> lock(mutex);
                EXPECT_EQ(command->GetEventType(), wxEVT_MENU);
                EXPECT_EQ(command->GetId(), 0);
                events.push_back({command->GetInt(), LocalBytes(command->GetString())});
                delete event;
            }
        } recorder;
        UpdateSource source;
        app->CopyUpdateSource(&source);
        UpdateThread worker(&recorder, source);
        EXPECT_EQ(worker.Run(), wxTHREAD_NO_ERROR);
        worker.Wait();
        return recorder.events;
    }
    std::vector<int> codes(const std::vector<std::pair<int, std::string>>& events) {
        std::vector<int> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }

    // Plain http: the credentials never go, so it asks for none.
    UpdateServer server;
    std::deque<std::string> urls;
    std::unique_ptr<testkit::DesktopInstallation> installation;
    std::unique_ptr<App> app;
};

TEST_F(UpdateDownload, TheCheckComparesTheDescriptionWithWhatIsInstalled) {
    struct Case {
        const char* name;
        Reply reply;
        bool found;
        int questions;  // network-failure questions asked
    };
    const Case cases[] = {
        {"nothing different", {200, description("2.0", "", kInstalledDb, ""), ""}, false, 0},
        {"a newer program", {200, description("2.1", at("/u"), kInstalledDb, ""), ""}, true, 0},
        {"a newer program by parts", {200, description("2.0.1", at("/u"), kInstalledDb, ""), ""}, true, 0},
        {"an older program", {200, description("1.0", at("/u"), kInstalledDb, ""), ""}, false, 0},
        {"a newer program by parts, older as text",
         {200, description("10.0", at("/u"), kInstalledDb, ""), ""},
         true,
         0},
        {"the same program written longer", {200, description("2.0.0", at("/u"), kInstalledDb, ""), ""}, false, 0},
        {"a newer database", {200, description("2.0", "", "2025.01.01", at("/d")), ""}, true, 0},
        {"an older database", {200, description("2.0", "", "2023.12.31", at("/d")), ""}, false, 0},
        {"no Main against a set version", {200, description(nullptr, "", kInstalledDb, ""), ""}, false, 0},
        {"malformed", {200, "<r><Main>2.1</r>", ""}, false, 0},
        {"not found", {404, "", ""}, false, 1},
        {"empty", {200, "", ""}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/update.xml", c.reply);
        install(server.url("/update.xml") + "  ");
        server.forgetRequests();
        EXPECT_EQ(app->CheckForUpdates(), c.found);
        EXPECT_EQ(networkQuestions, c.questions);
        // The member keeps the trimmed URL.
        EXPECT_EQ(LocalBytes(app->UpdateUrl), server.url("/update.xml"));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].authorization, "");  // http
        StopEngine();
    }
}

TEST_F(UpdateDownload, NoUpdateUrlMeansNoNetwork) {
    install("   ");
    EXPECT_FALSE(app->CheckForUpdates());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(networkQuestions, 0);
    // The worker of such an installation fails.
    EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, UpdateFailed}));
}

TEST_F(UpdateDownload, ANewRootDatabaseIsCheckedAndInstalled) {
    struct Case {
        const char* name;
        std::string served;
    };
    const Case cases[] = {
        {"DER", rootDb("2025.01.01")},
        {"BER", berRootDb("2025.01.01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/update.xml", description("2.0", "", "2025.01.01", at("/root.db.p7m")));
        server.put("/root.db.p7m", c.served);
        install(server.url("/update.xml"));
        EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, RootDbDownloadStarted, UpdateCompleted}));
        EXPECT_EQ(testkit::readFile(installedDb()), c.served);
        EXPECT_EQ(modeOf(installedDb()), 0644u);
        EXPECT_EQ(libraryRootVersion(), "2025.01.01");
        for (const auto& request : server.requests()) EXPECT_EQ(request.authorization, "") << request.path;
        // Nothing left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installation->root() + "db"),
                                std::filesystem::directory_iterator()),
                  2);  // root.db.p7m, root.cer
        StopEngine();
    }
}

TEST_F(UpdateDownload, AMissingRootDatabaseIsRestored) {
    const std::string served = rootDb(kInstalledDb);
    server.put("/update.xml", description("2.0", "", kInstalledDb, at("/root.db.p7m")));
    server.put("/root.db.p7m", served);
    install(server.url("/update.xml"));
    std::filesystem::remove(installedDb());
    EXPECT_EQ(libraryRootVersion(), "");
    EXPECT_TRUE(app->CheckForUpdates());
    EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, RootDbDownloadStarted, UpdateCompleted}));
    EXPECT_EQ(testkit::readFile(installedDb()), served);
    EXPECT_EQ(libraryRootVersion(), kInstalledDb);
}

TEST_F(UpdateDownload, EveryFailureIsReportedAndInstallsNothing) {
    const testkit::DatabaseSigning foreign = testkit::makeDatabaseSigning();
    testkit::rootdb::Database db;
    db.version = "2025.01.01";
    const std::string foreignDb = testkit::rootdb::signEnvelope(testkit::rootdb::rootDbBytes(db), foreign.signer);
    std::string tampered = rootDb("2025.01.01");
    tampered[tampered.size() / 2] ^= 0x01;
    const std::string berTampered = withContentByteChanged(berRootDb("2025.01.01"), "SQLite format 3");
    struct Case {
        const char* name;
        Reply descriptionReply;
        Reply download;
        std::vector<int> codes;
    };
    const std::vector<int> failed = {DownloadStarted, UpdateFailed};
    const Case cases[] = {
        {"description not found", {404, "", ""}, {}, failed},
        {"description empty", {200, "", ""}, {}, failed},
        {"description malformed", {200, "<Main>2.1", ""}, {}, failed},
        {"nothing different any more", {200, description("2.0", at("/u"), kInstalledDb, at("/d")), ""}, {}, failed},
        {"database not found", {200, description("2.0", "", "2025.01.01", at("/d")), ""}, {404, "", ""}, failed},
        {"database empty", {200, description("2.0", "", "2025.01.01", at("/d")), ""}, {200, "", ""}, failed},
        {"database without a URL", {200, description("2.0", "", "2025.01.01", nullptr), ""}, {}, failed},
        {"database of a foreign signer",
         {200, description("2.0", "", "2025.01.01", at("/d")), ""},
         {200, foreignDb, ""},
         failed},
        {"database tampered", {200, description("2.0", "", "2025.01.01", at("/d")), ""}, {200, tampered, ""}, failed},
        {"database in BER tampered",
         {200, description("2.0", "", "2025.01.01", at("/d")), ""},
         {200, berTampered, ""},
         failed},
        {"database not an envelope",
         {200, description("2.0", "", "2025.01.01", at("/d")), ""},
         {200, testkit::rootdb::rootDbBytes(db), ""},
         failed},
        // The description lies; the signed version row decides.
        {"database older by its signed version",
         {200, description("2.0", "", "2025.01.01", at("/d")), ""},
         {200, rootDb("2023.01.01"), ""},
         failed},
        {"database as old as the installed one",
         {200, description("2.0", "", "2025.01.01", at("/d")), ""},
         {200, rootDb(kInstalledDb), ""},
         failed},
        {"database in BER older by its signed version",
         {200, description("2.0", "", "2025.01.01", at("/d")), ""},
         {200, berRootDb("2023.01.01"), ""},
         failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/update.xml", c.descriptionReply);
        server.put("/d", c.download);
        install(server.url("/update.xml"));
        const std::string before = testkit::readFile(installedDb());
        EXPECT_EQ(codes(runWorker()), c.codes);
        EXPECT_EQ(testkit::readFile(installedDb()), before);
        EXPECT_EQ(libraryRootVersion(), kInstalledDb);
        EXPECT_FALSE(std::filesystem::exists(updater()));
        StopEngine();
    }
}

TEST_F(UpdateDownload, AnUnwritableDatabaseFolderChangesNothing) {
    const std::string served = rootDb("2025.01.01");
    server.put("/update.xml", description("2.0", "", "2025.01.01", at("/root.db.p7m")));
    server.put("/root.db.p7m", served);
    install(server.url("/update.xml"));
    // A regular file where the folder was: nothing can be written beside
    // the installed database.
    const std::string folder = installation->root() + "db";
    std::filesystem::rename(folder, installation->file("db-away"));
    testkit::writeFile(folder, "not a folder");
    EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, RootDbDownloadStarted, UpdateFailed}));
    EXPECT_EQ(testkit::readFile(folder), "not a folder");
    EXPECT_EQ(testkit::readFile(installation->file("db-away/root.db.p7m")).empty(), false);
}

// A root-owned installation run by an unprivileged user: its database cannot
// be replaced, and the worker says so.
TEST_F(UpdateDownload, AnotherUsersDatabaseFolderChangesNothing) {
    if (geteuid() != 0 || access("/usr/sbin/runuser", X_OK) != 0) GTEST_SKIP() << "needs root and runuser";
    server.put("/update.xml", description("2.0", "", "2025.01.01", at("/root.db.p7m")));
    server.put("/root.db.p7m", rootDb("2025.01.01"));
    install(server.url("/update.xml"));
    StopEngine();
    // Everything readable; only the user folder belongs to the user.
    chmod(installation->file("").c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(installation->file("")))
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(installation->home()))
        chown(entry.path().c_str(), 65534, 65534);
    chown(installation->home().c_str(), 65534, 65534);
    // The build tree may sit in a folder that user cannot enter: the probe
    // and the library runs from a copy it can reach.
    testkit::TempDir reachable;
    chmod(reachable.path().c_str(), 0755);
    std::filesystem::copy_file(UPDATE_WORKER_PROBE, reachable.file("update_worker_probe"));
    std::filesystem::copy_file(HALVARD_LIBRARY, reachable.file("libhalvard.so"));
    const std::string before = testkit::readFile(installedDb());
    testkit::ProgramRun run;
    run.setEnv = {{"OSTROVA_REGISTRY_FILE", installation->registryFile()},
                  {"USERPROFILE", installation->home()},
                  {"HOME", installation->home()},
                  {"TMPDIR", "/tmp"},
                  {"LD_LIBRARY_PATH", reachable.path()}};
    const testkit::ProgramOutput out =
        testkit::runProgram({"runuser", "-u", "nobody", "--", reachable.file("update_worker_probe")}, run);
    EXPECT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(out.out, "codes: 1 5 6 \n") << out.err;
    EXPECT_EQ(testkit::readFile(installedDb()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installation->root() + "db"),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(UpdateDownload, OnlyASignedUpdaterIsKept) {
    const std::string program = "#!/bin/sh\nexit 0\n";
    const testkit::DatabaseSigning foreign = testkit::makeDatabaseSigning();
    std::string tampered = testkit::update::signUpdater(program, testkit::update::testSigner(), "2.1");
    tampered[tampered.size() / 3] ^= 0x01;
    struct Case {
        const char* name;
        std::string served;
        bool kept;
    };
    const Case cases[] = {
        {"signed by the update signer", testkit::update::signUpdater(program, testkit::update::testSigner(), "2.1"),
         true},
        {"signed by the root database signer",
         testkit::update::signUpdater(program, testkit::rootdb::testSigner(), "2.1"), false},
        {"signed by a foreign CA", testkit::update::signUpdater(program, foreign.signer, "2.1"), false},
        {"a bare script", program, false},
        {"a tampered envelope", tampered, false},
        {"signed as the same version by parts",
         testkit::update::signUpdater(program, testkit::update::testSigner(), "2.1.0"), true},
        {"signed as older than installed", testkit::update::signUpdater(program, testkit::update::testSigner(), "1.9"),
         false},
        {"signed as the installed version", testkit::update::signUpdater(program, testkit::update::testSigner(), "2.0"),
         false},
        {"signed as another version than described",
         testkit::update::signUpdater(program, testkit::update::testSigner(), "2.2"), false},
        {"signed without a manifest", testkit::rootdb::signEnvelope(program, testkit::update::testSigner()), false},
        {"a manifest without a version",
         testkit::rootdb::signEnvelope("Ostrova-Update-Version: \n" + program, testkit::update::testSigner()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both versions differ: only the program is fetched.
        server.put("/update.xml", description("2.1", at("/OstrovaUpdate.p7m"), "2025.01.01", at("/root.db.p7m")));
        server.put("/OstrovaUpdate.p7m", c.served);
        server.put("/root.db.p7m", rootDb("2025.01.01"));
        install(server.url("/update.xml"));
        server.forgetRequests();
        const auto events = runWorker();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].first, DownloadStarted);
        if (c.kept) {
            EXPECT_EQ(events[1], std::make_pair(static_cast<int>(RunDownloaded), updater()));
            EXPECT_EQ(testkit::readFile(updater()), program);
            EXPECT_EQ(modeOf(updater()), 0700u);
            EXPECT_EQ(modeOf(installation->userFile("update")), 0700u);
        } else {
            EXPECT_EQ(events[1].first, UpdateFailed);
            EXPECT_FALSE(std::filesystem::exists(updater()));
        }
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(server.requests()[1].path, "/OstrovaUpdate.p7m");
        EXPECT_EQ(libraryRootVersion(), kInstalledDb);
        StopEngine();
    }
}

// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The download is written once and checked in its file, which is read in
// pieces: a program of many pieces arrives byte for byte, an envelope cut
// short or with its content changed is refused, and the downloaded envelope
// never stays beside the updater. The same in BER, which is read whole.
TEST_F(UpdateDownload, AnUpdaterIsCheckedInTheFileItWasWrittenTo) {
    std::string program(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string signedUpdater = testkit::update::signUpdater(program, testkit::update::testSigner(), "2.1");
    std::string changed = signedUpdater;
    changed[changed.size() / 2] ^= 0x20;
    const std::string ber = berUpdater(program, "2.1");
    struct Case {
        const char* name;
        std::string served;
        bool kept;
    };
    const Case cases[] = {
        {"signed", signedUpdater, true},
        {"bytes after the envelope", signedUpdater + "trailing", true},
        {"cut short", signedUpdater.substr(0, signedUpdater.size() - 100), false},
        {"a content byte changed", changed, false},
        {"signed in BER", ber, true},
        {"in BER, bytes after the envelope", ber + "trailing", true},
        {"in BER, cut short", ber.substr(0, ber.size() - 100), false},
        {"in BER, a content byte changed", withContentByteChanged(ber, program.substr(program.size() / 2, 64)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/update.xml", description("2.1", at("/OstrovaUpdate.p7m"), kInstalledDb, ""));
        server.put("/OstrovaUpdate.p7m", c.served);
        install(server.url("/update.xml"));
        std::filesystem::remove(updater());
        const auto events = runWorker();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].first, c.kept ? RunDownloaded : UpdateFailed);
        if (c.kept) {
            EXPECT_TRUE(testkit::readFile(updater()) == program);
        }
        EXPECT_EQ(namesIn(installation->userFile("update")),
                  c.kept ? std::vector<std::string>{"OstrovaUpdate.exe"} : std::vector<std::string>{});
        StopEngine();
    }
}

// A BER envelope is read whole only up to the bound: the same envelope,
// padded with zeros after its end (which the reader leaves alone), is taken
// at the bound and refused one byte over it.
TEST(UpdateEnvelopes, BerIsReadWholeOnlyUpToTheBound) {
    if (!testkit::update::testAnchorAvailable() || !testkit::rootdb::testAnchorAvailable())
        GTEST_SKIP() << "built with a real update or root database anchor";
    testkit::TempDir dir;
    struct Case {
        const char* name;
        uint64_t size;
        bool read;
    };
    const Case cases[] = {
        {"at the bound", desktop::kMaxWholeEnvelope, true},
        {"one byte over", desktop::kMaxWholeEnvelope + 1, false},
    };
    const std::string updater = berUpdater("#!/bin/sh\nexit 0\n", "2.1");
    const std::string database = berRootDb("2025.01.01");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::writeFile(dir.file("updater.p7m"), updater);
        testkit::writeFile(dir.file("root.db.p7m"), database);
        std::filesystem::resize_file(dir.file("updater.p7m"), c.size);
        std::filesystem::resize_file(dir.file("root.db.p7m"), c.size);
        const int updaterFd = open(dir.file("updater.p7m").c_str(), O_RDONLY | O_CLOEXEC);
        const int databaseFd = open(dir.file("root.db.p7m").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(updaterFd, 0);
        ASSERT_GE(databaseFd, 0);
        desktop::SignedUpdater signedUpdater;
        EXPECT_EQ(desktop::VerifyUpdater(updaterFd, c.size, &signedUpdater), c.read);
        EXPECT_EQ(signedUpdater.version, c.read ? "2.1" : "");
        EXPECT_EQ(signedUpdater.program, c.read ? "#!/bin/sh\nexit 0\n" : "");
        std::string version;
        EXPECT_EQ(desktop::SignedRootDbVersion(databaseFd, c.size, &version), c.read);
        EXPECT_EQ(version, c.read ? "2025.01.01" : "");
        close(updaterFd);
        close(databaseFd);
    }
}

TEST_F(UpdateDownload, AnEarlierUpdaterIsReplaced) {
    server.put("/update.xml", description("2.1", at("/u"), kInstalledDb, ""));
    server.put("/u", testkit::update::signUpdater("new", testkit::update::testSigner(), "2.1"));
    install(server.url("/update.xml"));
    std::filesystem::create_directories(installation->userFile("update"));
    testkit::writeFile(updater(), "old");
    EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, RunDownloaded}));
    EXPECT_EQ(testkit::readFile(updater()), "new");
    EXPECT_EQ(modeOf(updater()), 0700u);
}

TEST_F(UpdateDownload, CredentialsReachOnlyTheDescriptionsPort) {
    UpdateServer other;  // asks for nothing, records what it gets
    other.put("/OstrovaUpdate.p7m", testkit::update::signUpdater("x", testkit::update::testSigner(), "2.1"));
    other.put("/root.db.p7m", rootDb("2025.01.01"));
    struct Case {
        const char* name;
        std::string description;
        Reply hop;  // what "/hop" on the description's server answers
    };
    const Case cases[] = {
        {"Url on another port", description("2.1", other.url("/OstrovaUpdate.p7m").c_str(), kInstalledDb, ""), {}},
        {"DBUrl on another port", description("2.0", "", "2025.01.01", other.url("/root.db.p7m").c_str()), {}},
        {"a redirect to another port",
         description("2.0", "", "2025.01.01", at("/hop")),
         {302, "", other.url("/root.db.p7m")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.put("/update.xml", c.description);
        server.put("/hop", c.hop);
        install(server.url("/update.xml"));
        // A path on the description's own server with credentials, as a URL.
        const auto events = runWorker();
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events.back().first, UpdateFailed);
        ASSERT_EQ(other.requests().size(), 1u);
        EXPECT_EQ(other.requests()[0].authorization, "");
        other.forgetRequests();
        StopEngine();
    }
}

TEST_F(UpdateDownload, EmptyKeysSendNoCredentials) {
    UpdateServer open;
    open.put("/update.xml", description("2.1", open.url("/u").c_str(), kInstalledDb, ""));
    open.put("/u", testkit::update::signUpdater("x", testkit::update::testSigner(), "2.1"));
    for (const auto& keys : {std::make_pair("", ""), std::make_pair(kUser, ""), std::make_pair("", kPassword)}) {
        SCOPED_TRACE(std::string(keys.first) + "/" + keys.second);
        install(open.url("/update.xml"), keys.first, keys.second);
        EXPECT_TRUE(app->CheckForUpdates());
        EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, RunDownloaded}));
        ASSERT_EQ(open.requests().size(), 3u);
        for (const auto& request : open.requests()) EXPECT_EQ(request.authorization, "") << request.path;
        open.forgetRequests();
        StopEngine();
    }
}

TEST_F(UpdateDownload, ThroughTheProxyWithItsCredentials) {
    testkit::Tinyproxy proxy({0, "proxyuser", "proxypass", {}});
    server.put("/update.xml", description("2.1", at("/u"), kInstalledDb, ""));
    server.put("/u", testkit::update::signUpdater("x", testkit::update::testSigner(), "2.1"));
    install(server.url("/update.xml"));
    app->SetProxyName("127.0.0.1 ");
    app->SetProxyPort(proxy.portText());
    app->SetProxyUser("proxyuser");
    app->SetProxyPassword("proxypass");
    EXPECT_TRUE(app->CheckForUpdates());
    EXPECT_EQ(app->GetProxyName(), "127.0.0.1");
    EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, RunDownloaded}));
    EXPECT_NE(proxy.log().find("/update.xml"), std::string::npos) << proxy.log();
    EXPECT_NE(proxy.log().find("/u"), std::string::npos);
    for (const auto& request : server.requests()) EXPECT_EQ(request.authorization, "") << request.path;
    // A wrong proxy password gets nothing through.
    app->SetProxyPassword("wrong");
    server.forgetRequests();
    EXPECT_FALSE(app->CheckForUpdates());
    EXPECT_TRUE(server.requests().empty());
}

// docs/install.md's way of signing an updater, served by the double's standalone
// program.
TEST_F(UpdateDownload, AnUpdaterSignedWithOpensslFromTheStandaloneServer) {
    testkit::TempDir dir;
    const std::string program = "#!/bin/sh\necho updated\n";
    // The manifest line, then the program: what the signature covers.
    testkit::writeFile(dir.file("OstrovaUpdate"), program);
    testkit::runProgramOrThrow({"sh", "-c", "{ printf 'Ostrova-Update-Version: %s\\n' 2.1; cat \"$1\"; } > \"$2\"",
                                "sh", dir.file("OstrovaUpdate"), dir.file("signed-content")});
    std::filesystem::create_directory(dir.file("served"));
    testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                                dir.file("signed-content"), "-signer", testkit::update::testAnchorFile("signer.pem"),
                                "-inkey", testkit::update::testAnchorFile("signer.key"), "-out",
                                dir.file("served/OstrovaUpdate.p7m")});
    testkit::ChildProcess standalone({UPDATE_SERVER_PROGRAM, "--root", dir.file("served")}, dir.file("server.out"));
    std::string port;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port.empty() && std::chrono::steady_clock::now() < deadline) {
        const std::string out = testkit::readFile(dir.file("server.out"));
        if (out.find('\n') != std::string::npos)
            port = out.substr(0, out.find('\n'));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(port.empty()) << "the update server wrote no port line within 30 s";
    const std::string base = "http://127.0.0.1:" + port;
    testkit::writeFile(dir.file("served/update.xml"),
                       description("2.1", (base + "/OstrovaUpdate.p7m").c_str(), kInstalledDb, ""));
    install(base + "/update.xml");
    EXPECT_TRUE(app->CheckForUpdates());
    EXPECT_EQ(codes(runWorker()), (std::vector<int>{DownloadStarted, RunDownloaded}));
    EXPECT_EQ(testkit::readFile(updater()), program);
}

}  // namespace

namespace {

TEST(UpdateCredentials, GoOnlyOverHttpsToTheDescriptionsOrigin) {
    struct Case {
        const char* url;
        bool mayGo;
    };
    const char* const description = "https://updates.example/v/update.xml";
    const Case cases[] = {
        {"https://updates.example/v/update.xml", true},
        {"HTTPS://Updates.Example:443/OstrovaUpdate.p7m", true},
        {"http://updates.example/v/update.xml", false},
        {"https://updates.example:8443/root.db.p7m", false},
        {"https://elsewhere.example/root.db.p7m", false},
        {"ftp://updates.example/x", false},
        {"updates.example/x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(desktop::CredentialsMayGo(c.url, description), c.mayGo) << c.url;
    // A description over plain http sends them nowhere, not even to itself.
    EXPECT_FALSE(desktop::CredentialsMayGo("http://updates.example/u", "http://updates.example/u"));
}

// Over http a server that asks for the credentials gets none; over https
// (trusted through the system store, which the probe sees replaced by the
// test root in a mount namespace of its own) they go with every request.
TEST_F(UpdateDownload, CredentialsGoOverHttpsOnly) {
    UpdateServer asking{kUser, kPassword};
    asking.put("/update.xml", description("2.1", asking.url("/u").c_str(), kInstalledDb, ""));
    install(asking.url("/update.xml"));
    EXPECT_FALSE(app->CheckForUpdates());
    ASSERT_EQ(asking.requests().size(), 1u);
    EXPECT_EQ(asking.requests()[0].authorization, "");
    StopEngine();

    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    testkit::TempDir tls;
    const testkit::Credential root = testkit::makeRoot("Ostrova Update Test TLS Root");
    const testkit::Credential host = testkit::makeServer(root);
    root.writeCertPem(tls.file("root.pem"));
    host.writeCertPem(tls.file("server.pem"));
    host.writeKeyPem(tls.file("server.key"));
    UpdateServer secure(tls.file("server.pem"), tls.file("server.key"), kUser, kPassword);
    const std::string program = "#!/bin/sh\nexit 0\n";
    secure.put("/update.xml", description("2.1", secure.url("/u").c_str(), kInstalledDb, ""));
    secure.put("/u", testkit::update::signUpdater(program, testkit::update::testSigner(), "2.1"));
    install(secure.url("/update.xml"));
    StopEngine();
    testkit::ProgramRun run;
    run.setEnv = {{"OSTROVA_REGISTRY_FILE", installation->registryFile()},
                  {"USERPROFILE", installation->home()},
                  {"HOME", installation->home()},
                  {"TMPDIR", "/tmp"}};
    const testkit::ProgramOutput out =
        testkit::runProgram({"unshare", "-m", "--propagation", "private", "sh", "-c",
                             "mount --bind \"$0\" /etc/ssl/certs/ca-certificates.crt && exec \"$1\"",
                             tls.file("root.pem"), UPDATE_WORKER_PROBE},
                            run);
    if (out.exitCode != 0 && secure.requests().empty()) GTEST_SKIP() << "no mount namespace here: " << out.err;
    EXPECT_EQ(out.out, "codes: 1 3 \n") << out.err;
    EXPECT_EQ(testkit::readFile(updater()), program);
    ASSERT_EQ(secure.requests().size(), 2u);
    for (const auto& request : secure.requests())
        EXPECT_EQ(request.authorization, basicAuthorization(kUser, kPassword)) << request.path;
}

}  // namespace

namespace {

TEST(UpdateVersions, AreOrderedByParts) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of CompareVersions(a, b)
    };
    const Case cases[] = {
        {"1.0.0", "1.0.0", 0},
        {"1.0", "1.0.0", 0},
        {" 2.1 ", "2.1", 0},
        {"1.10", "1.9", 1},
        {"0.9", "1.0.0", -1},
        {"10.0", "9.99", 1},
        {"2024.07.01", "2024.7.1", 0},
        {"2025.01.01", "2024.12.31", 1},
        {"", "0", -1},
        {"", "", 0},
        {"1.0a", "1.0", 1},
        {"1.0", "1.0a", -1},
        {"99999999999999999999.1", "99999999999999999999.0", 1},
    };
    for (const Case& c : cases) {
        const int order = desktop::CompareVersions(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

}  // namespace
