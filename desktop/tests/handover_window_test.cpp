// The instance hand-over with the test process as first instance (a main
// window with stub document windows and its server) and the client program
// as later instances, each test in a socket folder of its own; the real
// program as first instance.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_images.h"
#include "desktop_installation.h"
#include "dialog_testing.h"
#include "engine_bridge.h"
#include "handover_client_run.h"
#include "handover_channel.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "pki_kit.h"
#include "run_program.h"
#include "running_program.h"
#include "scoped_env.h"
#include "softhsm.h"
#include "stub_documents.h"
#include "temp_dir.h"
#include "text_conversion.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using testkit::gui::waitUntil;

using desktoptest::ClientRun;
using desktoptest::handOver;
using desktoptest::runServed;

// The server, counting the conversations it accepted.
class CountingServer : public IPCServer {
public:
    using IPCServer::IPCServer;
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override {
        ++accepted;
        return IPCServer::OnAcceptConnection(topic);
    }
    int accepted = 0;
};

class HandoverTest : public ::testing::Test {
protected:
    HandoverTest() : runtimeVariable("XDG_RUNTIME_DIR", runtime.path().c_str()) {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
        InitBitmaps();
        frame = new frmMain(nullptr);
        server = std::make_unique<CountingServer>(desktop::InstanceName(), frame);
        desktop::setMainWindowShown(true);
    }
    ~HandoverTest() override {
        server.reset();
        OpenDocuments.clear();
        frame->Close(true);
        EXPECT_TRUE(waitUntil([&] { return documents.alive.empty(); }));
        EXPECT_TRUE(waitUntil([] { return ServerConnection::Live() == 0; }));
    }
    std::string file(const std::string& name) const {
        testkit::writeFile(dir.file(name), "x");
        return dir.file(name);
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> paths;
        for (const auto& load : documents.loads) {
            EXPECT_TRUE(load.secondPath.empty());
            paths.push_back(load.path.utf8_string());
        }
        return paths;
    }
    // Waits until path has opened (the last of a sequence), then tells what
    // opened in all.
    std::vector<std::string> openedUpTo(const std::string& path) {
        EXPECT_TRUE(waitUntil([&] {
            return !documents.loads.empty() && documents.loads.back().path.utf8_string() == path;
        })) << path;
        return opened();
    }

    testkit::TempDir runtime;
    testkit::ScopedEnv runtimeVariable;
    testkit::TempDir dir;
    desktoptest::StubDocuments documents;
    frmMain* frame = nullptr;
    std::unique_ptr<CountingServer> server;
};

TEST(HandoverNames, SignedKindsByTheirEndingInAnyCase) {
    const struct {
        const char* path;
        bool isSigned;
    } cases[] = {
        {"/d/x.P7m", true}, {"/d/y.tsr", true},      {"/d/a.M7M", true}, {"/d/z.pdf", false},
        {"/d/p7m", false},  {"/d/x.p7m.pdf", false}, {"/d/x.p7", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktop::IsSignedDocumentName(c.path), c.isSigned);
    }
}

TEST_F(HandoverTest, EachPathOpensAsReceivedAndEveryReplyIsOk) {
    ASSERT_EQ(server->Service(), wxString::FromUTF8(runtime.file(desktop::InstanceName().utf8_string() + ".10000")));
    const std::string fifo = dir.file("coda");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(dir.file("cartella.p7m"));
    const struct {
        const char* name;
        std::string path;
        bool opens;
    } cases[] = {
        {"signed, mixed case", file("x.P7m"), true},
        {"time mark", file("y.tsr"), true},
        {"plain", file("z.pdf"), true},
        {"blanks and a letter outside ASCII", file("con spazi \xC3\xA9.p7m"), true},
        {"a folder", dir.file("cartella.p7m"), false},
        {"a FIFO", fifo, false},
        {"missing", dir.file("manca.pdf"), false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientRun run = handOver({c.path});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.replies, std::vector<std::string>{"OK"});
        if (c.opens) expected.push_back(c.path);
    }
    // One more behind them: once it is open, everything before it was seen.
    const std::string last = file("ultimo.pdf");
    EXPECT_EQ(handOver({last}).replies, std::vector<std::string>{"OK"});
    expected.push_back(last);
    EXPECT_EQ(openedUpTo(last), expected);
}

TEST_F(HandoverTest, ThreePathsGoOnThreeConnectionsAndOpenInOrder) {
    const std::vector<std::string> paths{file("b.pdf"), file("a.p7m"), file("c.tsr")};
    const ClientRun run = handOver(paths);
    EXPECT_EQ(run.replies, (std::vector<std::string>{"OK", "OK", "OK"}));
    EXPECT_EQ(server->accepted, 3);
    EXPECT_EQ(openedUpTo(paths.back()), paths);
}

TEST_F(HandoverTest, WithoutAFirstInstanceTheClientGivesNothingAtOnce) {
    server.reset();
    const auto start = std::chrono::steady_clock::now();
    const ClientRun run = handOver({file("a.pdf")});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.replies, std::vector<std::string>{""});
    // In-process as well: no connection, nothing sent.
    IPCClient client(desktop::InstanceName());
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.SendRequest("/x.pdf"), "");
}

TEST_F(HandoverTest, AForeignTopicGetsNoConnectionAndARequestOnItKo) {
    EXPECT_EQ(server->OnAcceptConnection("Ostrova-altro"), nullptr);
    const ClientRun refused =
        handOver({"--socket", server->Service().utf8_string(), "--topic", "Ostrova-altro", file("a.pdf")});
    EXPECT_EQ(refused.replies, std::vector<std::string>{""});

    // Only a direct call can ask on another topic: wx passes the
    // connection's own.
    const std::string mine = file("mio.pdf");
    auto* connection = new ServerConnection(desktop::InstanceName(), frame);
    size_t size = 0;
    const auto* ko = static_cast<const char*>(connection->OnRequest("Ostrova-altro", mine, &size, wxIPC_TEXT));
    EXPECT_EQ(std::string(ko, size), std::string("KO", 3));
    const auto* ok = static_cast<const char*>(connection->OnRequest(desktop::InstanceName(), mine, &size, wxIPC_TEXT));
    EXPECT_EQ(std::string(ok, size), std::string("OK", 3));
    // It never had a socket: nothing to say goodbye on.
    connection->SetConnected(false);
    delete connection;
    EXPECT_EQ(openedUpTo(mine), std::vector<std::string>{mine});
}

TEST_F(HandoverTest, TwoHundredRequestsLeaveNoConnectionAlive) {
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) paths.push_back(dir.file("manca" + std::to_string(i) + ".pdf"));
    const ClientRun run = handOver(paths);
    EXPECT_EQ(run.replies, std::vector<std::string>(200, "OK"));
    EXPECT_EQ(server->accepted, 200);
    EXPECT_TRUE(waitUntil([] { return ServerConnection::Live() == 0; })) << ServerConnection::Live();
}

// A server never takes a path another one listens on: it moves to the next
// service, and the first keeps its socket and its requests. A socket nobody
// answers on (a crashed server's) is replaced; anything else is left alone.
TEST_F(HandoverTest, ALiveSocketIsNeverTakenAStaleOneIs) {
    const std::string first = server->Service().utf8_string();
    struct stat before;
    ASSERT_EQ(lstat(first.c_str(), &before), 0);
    {
        IPCServer second(desktop::InstanceName(), frame);
        EXPECT_EQ(second.Service(), wxString::FromUTF8(runtime.file(desktop::InstanceName().utf8_string() + ".10001")));
    }
    struct stat after;
    ASSERT_EQ(lstat(first.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    const std::string path = file("ancora.pdf");
    EXPECT_EQ(handOver({path}).replies, std::vector<std::string>{"OK"});
    EXPECT_EQ(server->accepted, 1);
    EXPECT_EQ(openedUpTo(path), std::vector<std::string>{path});

    server.reset();
    const std::string prefix = runtime.file(desktop::InstanceName().utf8_string());
    testkit::writeFile(prefix + ".10000", "not a socket");
    {
        // Bound, then closed without removing: what a killed server leaves.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string where = prefix + ".10001";
        ASSERT_LT(where.size(), sizeof address.sun_path);
        memcpy(address.sun_path, where.c_str(), where.size());
        ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(stale);
    }
    IPCServer replacing(desktop::InstanceName(), frame);
    EXPECT_EQ(replacing.Service(), wxString::FromUTF8(prefix + ".10001"));
    EXPECT_EQ(testkit::readFile(prefix + ".10000"), "not a socket");
    EXPECT_EQ(handOver({"--socket", prefix + ".10001", file("dopo.pdf")}).replies, std::vector<std::string>{"OK"});
}

// Runs body inside the toolkit's own main loop, as the program does.
void inMainLoop(const std::function<void()>& body) {
    wxTheApp->CallAfter([&] {
        EXPECT_EQ(wxEventLoopBase::GetActive(), wxTheApp->GetMainLoop());
        body();
        wxTheApp->ExitMainLoop();
    });
    wxTheApp->MainLoop();
}

// Requests that come while something holds the queue back open only back
// in the main loop, in order.
TEST_F(HandoverTest, RequestsWaitForTheMainLoop) {
    const struct {
        const char* name;
        std::function<void(const std::function<void()>& meanwhile)> holdBack;
    } cases[] = {
        {"a modal dialog",
         [&](const std::function<void()>& meanwhile) {
             wxDialog dialog(frame, wxID_ANY, "Attesa");
             dialog.CallAfter([&] {
                 meanwhile();
                 dialog.EndModal(wxID_OK);
             });
             dialog.ShowModal();
         }},
        {"another event loop",
         [&](const std::function<void()>& meanwhile) {
             wxGUIEventLoop nested;
             wxTheApp->CallAfter([&] {
                 meanwhile();
                 nested.Exit();
             });
             nested.Run();
         }},
        {"a library call",
         [&](const std::function<void()>& meanwhile) {
             desktop::LibraryCall call;
             meanwhile();
         }},
        {"a main window not yet shown",
         [&](const std::function<void()>& meanwhile) {
             desktop::setMainWindowShown(false);
             meanwhile();
             desktop::setMainWindowShown(true);
         }},
    };
    inMainLoop([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            documents.loads.clear();
            const std::vector<std::string> paths{file(std::string(c.name) + " 1.pdf"),
                                                 file(std::string(c.name) + " 2.p7m")};
            c.holdBack([&] {
                EXPECT_EQ(handOver(paths).replies, (std::vector<std::string>{"OK", "OK"}));
                // Time enough for the queue's own looks.
                EXPECT_FALSE(waitUntil([&] { return !documents.loads.empty(); }, 300ms));
            });
            EXPECT_EQ(openedUpTo(paths.back()), paths);
        }
    });
}

// A socket is made only in a folder that passes the check.
TEST_F(HandoverTest, AFolderThatIsNotPrivateGetsNoSocket) {
    server.reset();
    testkit::TempDir folders;
    const std::string good = folders.file("buona");
    mkdir(good.c_str(), 0700);
    const struct {
        const char* name;
        std::function<std::string()> make;
    } cases[] = {
        {"a link to a private folder",
         [&] {
             symlink(good.c_str(), folders.file("collegamento").c_str());
             return folders.file("collegamento");
         }},
        {"open to the group",
         [&] {
             mkdir(folders.file("gruppo").c_str(), 0770);
             chmod(folders.file("gruppo").c_str(), 0770);
             return folders.file("gruppo");
         }},
        {"owned by another user",
         [&] {
             const std::string other = folders.file("altrui");
             mkdir(other.c_str(), 0700);
             if (chown(other.c_str(), getuid() + 1, getgid()) != 0) return std::string();
             return other;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.make();
        if (folder.empty()) continue;  // another owner needs root
        {
            // The folder alone (a fallback that cannot be made): no service.
            IPCServer refused(desktop::InstanceName(), frame, {folder, folders.file("manca/ostrova")});
            EXPECT_EQ(refused.Service(), "");
            EXPECT_TRUE(std::filesystem::is_empty(folder));
            const std::string where = folder + "/" + desktop::InstanceName().utf8_string() + ".10000";
            EXPECT_EQ(handOver({"--socket", where, file("a.pdf")}).replies, std::vector<std::string>{""});
        }
        // Before a private fallback: that one is taken.
        IPCServer fallen(desktop::InstanceName(), frame, {folder, good});
        EXPECT_EQ(fallen.Service().utf8_string(), good + "/" + desktop::InstanceName().utf8_string() + ".10000");
    }
}

// Another user on the machine cannot reach the socket, even by its exact
// path, and has a topic and a socket of its own.
TEST_F(HandoverTest, AnotherUserCannotReachTheSocket) {
    if (geteuid() != 0) GTEST_SKIP() << "two users need root (runuser)";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    // A place nobody may enter: the client, and a runtime folder of its own.
    testkit::TempDir shared;
    chmod(shared.path().c_str(), 0755);
    const std::string client = shared.file("handover_client");
    std::filesystem::copy_file(HANDOVER_CLIENT, client);
    chmod(client.c_str(), 0755);
    const std::string theirs = shared.file("runtime");
    mkdir(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto asNobody = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"runuser", "-u", "nobody", "--", "env", "XDG_RUNTIME_DIR=" + theirs, client};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runServed(argv, {});
    };
    const std::string path = file("a.pdf");
    const ClientRun exact =
        asNobody({"--socket", server->Service().utf8_string(), "--topic", desktop::InstanceName().utf8_string(), path});
    EXPECT_EQ(exact.exitCode, 0) << exact.err;
    EXPECT_EQ(exact.replies, std::vector<std::string>{""});
    EXPECT_EQ(asNobody({path}).replies, std::vector<std::string>{""});
    const ClientRun where = asNobody({"--where"});
    ASSERT_EQ(where.replies.size(), 2u) << where.err;
    EXPECT_EQ(where.replies[0], "Ostrova-nobody");
    EXPECT_NE(where.replies[0], desktop::InstanceName().utf8_string());
    EXPECT_EQ(where.replies[1], theirs + "/Ostrova-nobody.10000");
    EXPECT_EQ(server->accepted, 0);
    // Nothing of theirs opened before our own request.
    const std::string ours = file("nostro.pdf");
    EXPECT_EQ(handOver({ours}).replies, std::vector<std::string>{"OK"});
    EXPECT_EQ(openedUpTo(ours), std::vector<std::string>{ours});
}

// A dialog that a test hook answers without showing it never ran a loop:
// the queue is free afterwards.
TEST_F(HandoverTest, ADialogAnsweredWithoutShowingLeavesTheQueueFree) {
    wxTEST_DIALOG(wxMessageBox("Fatto.", "Firma", wxOK | wxICON_INFORMATION),
                  testkit::gui::ExpectMessageBox("Fatto.", "Firma", wxOK | wxICON_INFORMATION, wxOK));
    EXPECT_TRUE(desktop::HandoverMayOpen());
}

TEST(VellumarkHandover, TheRealProgramAnswersOnceItsSocketIsThere) {
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    testkit::TempDir runtime;
    testkit::gui::RunningProgram first({VELLUMARK_PROGRAM}, {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                                              {"USERPROFILE", installation.home()},
                                                              {"XDG_RUNTIME_DIR", runtime.path()}},
                                                             {}});
    const std::string socket = runtime.file(desktop::InstanceName().utf8_string() + ".10000");
    ASSERT_TRUE(waitUntil([&] { return testkit::fileExists(socket) || !first.running(); }, 30s)) << first.output();
    ASSERT_TRUE(first.running()) << first.output();
    testkit::writeFile(runtime.file("documento.pdf"), "x");
    testkit::ProgramRun run;
    run.setEnv = {{"XDG_RUNTIME_DIR", runtime.path()}};
    const testkit::ProgramOutput output = testkit::runProgram({HANDOVER_CLIENT, runtime.file("documento.pdf")}, run);
    EXPECT_EQ(output.out, "OK\n") << output.err;
    first.stop();
}

// Two starts with different user folders and one runtime folder: the later
// hands over and ends, and the first keeps its socket, so a third start
// still reaches it after the second has gone.
TEST(VellumarkHandover, TwoUserFoldersOneRuntimeFolderMakeOneFirstInstance) {
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    testkit::TempDir runtime;
    testkit::TempDir otherHome;
    testkit::gui::RunningProgram first({VELLUMARK_PROGRAM}, {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                                              {"USERPROFILE", installation.home()},
                                                              {"HOME", installation.home()},
                                                              {"XDG_RUNTIME_DIR", runtime.path()}},
                                                             {}});
    const std::string socket = runtime.file(desktop::InstanceName().utf8_string() + ".10000");
    ASSERT_TRUE(waitUntil([&] { return testkit::fileExists(socket) || !first.running(); }, 30s)) << first.output();
    ASSERT_TRUE(first.running()) << first.output();
    struct stat before;
    ASSERT_EQ(lstat(socket.c_str(), &before), 0);

    testkit::writeFile(otherHome.file("secondo.pdf"), "x");
    testkit::gui::RunningProgram second({VELLUMARK_PROGRAM, otherHome.file("secondo.pdf")},
                                        {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                          {"USERPROFILE", otherHome.path()},
                                          {"HOME", otherHome.path()},
                                          {"XDG_RUNTIME_DIR", runtime.path()}},
                                         {}});
    const auto end = second.waitForExit(60s);
    ASSERT_TRUE(end) << "the second start stayed as a first instance of its own";
    EXPECT_TRUE(first.running());
    struct stat after;
    ASSERT_EQ(lstat(socket.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the first instance's socket was replaced";

    testkit::writeFile(runtime.file("terzo.pdf"), "x");
    testkit::ProgramRun run;
    run.setEnv = {{"XDG_RUNTIME_DIR", runtime.path()}};
    const testkit::ProgramOutput output = testkit::runProgram({HANDOVER_CLIENT, runtime.file("terzo.pdf")}, run);
    EXPECT_EQ(output.out, "OK\n") << output.err;
    EXPECT_TRUE(first.running());
    first.stop();
}

// Without XDG_RUNTIME_DIR, with the old fixed fallback taken by another user
// first, two real first starts at once: exactly one serves, the other hands
// its document over and ends, and a later client reaches the one.
TEST(VellumarkHandover, TwoStartsAtOnceWithASquattedFallbackMakeOneFirstInstance) {
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    const std::string squatted = "/tmp/ostrova-" + std::to_string(getuid());
    bool madeSquat = false;
    if (geteuid() == 0 && !std::filesystem::exists(squatted)) {
        madeSquat = mkdir(squatted.c_str(), 0777) == 0 && chown(squatted.c_str(), 65534, 65534) == 0;
    }
    const testkit::gui::ProgramOptions environment{
        {{"OSTROVA_REGISTRY_FILE", installation.registryFile()}, {"USERPROFILE", installation.home()}},
        {"XDG_RUNTIME_DIR"}};
    testkit::writeFile(installation.home() + "/uno.pdf", "x");
    testkit::writeFile(installation.home() + "/due.pdf", "x");
    testkit::gui::RunningProgram one({VELLUMARK_PROGRAM, installation.home() + "/uno.pdf"}, environment);
    testkit::gui::RunningProgram two({VELLUMARK_PROGRAM, installation.home() + "/due.pdf"}, environment);
    // The later one hands over and ends; the first stays.
    ASSERT_TRUE(waitUntil([&] { return one.running() != two.running(); }, 30s)) << one.output() << two.output();
    testkit::gui::RunningProgram& first = one.running() ? one : two;
    testkit::gui::RunningProgram& later = one.running() ? two : one;
    const auto end = later.waitForExit();
    ASSERT_TRUE(end);
    EXPECT_TRUE(first.running());
    testkit::ProgramRun run;
    run.setEnv = {{"USERPROFILE", installation.home()}};
    run.unsetEnv = {"XDG_RUNTIME_DIR"};
    const testkit::ProgramOutput output = testkit::runProgram({HANDOVER_CLIENT, installation.home() + "/uno.pdf"}, run);
    EXPECT_EQ(output.out, "OK\n") << output.err;
    first.stop();
    const std::string kept = testkit::readFile(installation.home() + "/.Ostrova/handover-folder");
    if (!kept.empty()) std::filesystem::remove_all(kept.substr(0, kept.size() - 1));
    if (madeSquat) rmdir(squatted.c_str());
}

// SIGTERM to a Vellumark with an envelope open: its private temporary folder
// (the extracted content) is gone; the folder a dead process left is removed
// at the start, a live process's stays.
TEST(VellumarkTermination, ASignalTakesTheTemporaryFolderAlong) {
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    testkit::TempDir runtime;
    testkit::TempDir tmp;
    // A signed document, by openssl.
    const testkit::Credential root = testkit::makeRoot("Termination Test Root");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Tino", "Termine", "TINIT-TERMINE"));
    signer.writeCertPem(tmp.file("signer.pem"));
    signer.writeKeyPem(tmp.file("signer.key"));
    testkit::writeFile(tmp.file("documento.txt"), "contenuto\n");
    testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                                tmp.file("documento.txt"), "-signer", tmp.file("signer.pem"), "-inkey",
                                tmp.file("signer.key"), "-out", installation.home() + "/documento.txt.p7m"});
    // A process that is gone, and one that lives (this one).
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = tmp.file("ostrova-" + std::to_string(gone) + "-Ab12Cd");
    const std::string live = tmp.file("ostrova-" + std::to_string(getpid()) + "-Ef34Gh");
    for (const std::string& folder : {stale, live}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        testkit::writeFile(folder + "/contenuto", "x");
    }
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM, installation.home() + "/documento.txt.p7m"},
                                         {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                           {"USERPROFILE", installation.home()},
                                           {"XDG_RUNTIME_DIR", runtime.path()},
                                           {"TMPDIR", tmp.path()}},
                                          {}});
    const std::string own = "ostrova-" + std::to_string(program.pid()) + "-";
    auto ownFolder = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
            if (entry.path().filename().string().rfind(own, 0) == 0) return entry.path().string();
        return std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return !ownFolder().empty() || !program.running(); }, 30s)) << program.output();
    ASSERT_TRUE(program.running()) << program.output();
    const std::string folder = ownFolder();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    const auto end = program.waitForExit();
    ASSERT_TRUE(end);
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

// A Vellumark killed with SIGKILL leaves its temporary folder (the extracted
// content); the next start removes it, whether the killed program was
// reaped or is still a zombie (kill(pid, 0) finds a zombie). Live
// processes' folders stay, and so does a folder of another user; a folder
// whose pid another user's program has now goes.
TEST(VellumarkTermination, TheNextStartRemovesWhatAKilledProgramLeft) {
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    testkit::TempDir runtime;
    testkit::TempDir tmp;
    const testkit::Credential root = testkit::makeRoot("Leftover Test Root");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Lia", "Resto", "LIARESTO"));
    signer.writeCertPem(tmp.file("signer.pem"));
    signer.writeKeyPem(tmp.file("signer.key"));
    testkit::writeFile(tmp.file("documento.txt"), "contenuto\n");
    const std::string envelope = installation.home() + "/documento.txt.p7m";
    testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                                tmp.file("documento.txt"), "-signer", tmp.file("signer.pem"), "-inkey",
                                tmp.file("signer.key"), "-out", envelope});
    std::filesystem::remove(tmp.file("signer.key"));
    const testkit::gui::ProgramOptions environment{{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                                    {"USERPROFILE", installation.home()},
                                                    {"XDG_RUNTIME_DIR", runtime.path()},
                                                    {"TMPDIR", tmp.path()}},
                                                   {}};
    auto folderOf = [&](pid_t pid) {
        const std::string own = "ostrova-" + std::to_string(pid) + "-";
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
            if (entry.path().filename().string().rfind(own, 0) == 0) return entry.path().string();
        return std::string();
    };
    // A start with the envelope open: its folder, once it holds the
    // instance lock (the sweep ran before it).
    auto holdsALock = [](pid_t pid) {
        std::istringstream locks(testkit::readFile("/proc/locks"));
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream fields(line);
            std::string number, kind, advisory, mode, holder;
            if (fields >> number >> kind >> advisory >> mode >> holder && kind == "POSIX" &&
                holder == std::to_string(pid))
                return true;
        }
        return false;
    };
    auto startWithEnvelope = [&](std::unique_ptr<testkit::gui::RunningProgram>& program) {
        program = std::make_unique<testkit::gui::RunningProgram>(std::vector<std::string>{VELLUMARK_PROGRAM, envelope},
                                                                 environment);
        EXPECT_TRUE(waitUntil([&] { return holdsALock(program->pid()) || !program->running(); }, 30s))
            << program->output();
        EXPECT_TRUE(waitUntil([&] { return !folderOf(program->pid()).empty() || !program->running(); }, 30s))
            << program->output();
        return folderOf(program->pid());
    };

    // Killed and reaped.
    std::unique_ptr<testkit::gui::RunningProgram> reaped;
    const std::string reapedFolder = startWithEnvelope(reaped);
    ASSERT_FALSE(reapedFolder.empty());
    ASSERT_EQ(kill(reaped->pid(), SIGKILL), 0);
    const auto reapedEnd = reaped->waitForExit();
    ASSERT_TRUE(reapedEnd && reapedEnd->signalled);
    ASSERT_TRUE(std::filesystem::exists(reapedFolder)) << "a kill leaves the folder";

    // The next start removes it; then it is killed too, and left a zombie.
    std::unique_ptr<testkit::gui::RunningProgram> zombie;
    const std::string zombieFolder = startWithEnvelope(zombie);
    ASSERT_FALSE(zombieFolder.empty());
    EXPECT_FALSE(std::filesystem::exists(reapedFolder)) << reapedFolder;
    ASSERT_EQ(kill(zombie->pid(), SIGKILL), 0);
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, zombie->pid(), &ended, WEXITED | WNOWAIT), 0);  // ended, not reaped

    // Beside it: a live process's folder, one whose pid another user's
    // program has now (root only), another user's folder of a gone process.
    const bool asRoot = geteuid() == 0;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t newcomer = fork();
    if (newcomer == 0) {
        if (asRoot && setresuid(65534, 65534, 65534) != 0) _exit(1);
        const char done = '1';
        if (write(ready[1], &done, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char done = 0;
    ASSERT_EQ(read(ready[0], &done, 1), 1) << "runs as the other user";
    close(ready[0]);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string live = tmp.file("ostrova-" + std::to_string(getpid()) + "-Li12Ve");
    const std::string reused = tmp.file("ostrova-" + std::to_string(newcomer) + "-Re34Us");
    const std::string theirs = tmp.file("ostrova-" + std::to_string(gone) + "-Th56Ei");
    for (const std::string& folder : {live, reused, theirs}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        testkit::writeFile(folder + "/contenuto", "x");
    }
    const bool otherOwner = asRoot && chown(theirs.c_str(), 65534, 65534) == 0;

    std::unique_ptr<testkit::gui::RunningProgram> next;
    const std::string nextFolder = startWithEnvelope(next);
    EXPECT_FALSE(nextFolder.empty());
    EXPECT_FALSE(std::filesystem::exists(zombieFolder)) << "a zombie's folder stayed: " << zombieFolder;
    EXPECT_TRUE(std::filesystem::exists(live));
    // Without root the newcomer is this user's own live process.
    EXPECT_EQ(std::filesystem::exists(reused), !asRoot) << reused;
    if (otherOwner) {
        EXPECT_TRUE(std::filesystem::exists(theirs)) << "another user's";
    }
    next->stop();
    kill(newcomer, SIGKILL);
    waitpid(newcomer, nullptr, 0);
    zombie->waitForExit();
    std::filesystem::remove_all(theirs);
}

}  // namespace
