// The terminating signals through the real program with none, one and three
// envelopes open, and while a transfer holds it: each ends as the exit tool
// would (status 0, the private temporary folder gone) and, in the sanitized
// build, with no report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "desktop_installation.h"
#include "hostile_peer.h"
#include "pki_kit.h"
#include "run_program.h"
#include "running_program.h"
#include "softhsm.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using testkit::gui::waitUntil;

struct SignalRow {
    int signal;
    const char* name;
    int documents;
};

std::string rowName(const ::testing::TestParamInfo<SignalRow>& info) {
    return std::string(info.param.name) + "With" + std::to_string(info.param.documents) + "Documents";
}

class VellumarkSignals : public ::testing::TestWithParam<SignalRow> {};

// Entries of the process's own temporary folder under tmp; -1 when it has
// none (yet, or any more).
int ownEntries(const std::string& tmp, pid_t pid, std::string* folder) {
    const std::string own = "ostrova-" + std::to_string(pid) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
        if (entry.path().filename().string().rfind(own, 0) != 0) continue;
        *folder = entry.path().string();
        int count = 0;
        std::error_code ignored;
        for (auto it = std::filesystem::directory_iterator(entry.path(), ignored);
             it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }
    return -1;
}

// An envelope at path of content signed by openssl with signer; work holds
// the signer's files and the content.
void writeEnvelope(const testkit::Credential& signer, const testkit::TempDir& work, const std::string& content,
                   const std::string& path) {
    signer.writeCertPem(work.file("signer.pem"));
    signer.writeKeyPem(work.file("signer.key"));
    const std::string input = work.file("content.txt");
    testkit::writeFile(input, content);
    testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in", input,
                                "-signer", work.file("signer.pem"), "-inkey", work.file("signer.key"), "-out", path});
}

TEST_P(VellumarkSignals, EndAsTheExitToolDoes) {
    const SignalRow row = GetParam();
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation;
    installation.installDataFiles();
    testkit::TempDir runtime;
    testkit::TempDir tmp;
    testkit::TempDir work;
    const testkit::Credential root = testkit::makeRoot("Signal Test Root");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Sara", "Segnale", "SRSGN-SEGNALE"));
    std::vector<std::string> envelopes;
    for (int i = 1; i <= row.documents; ++i) {
        envelopes.push_back(installation.home() + "/documento" + std::to_string(i) + ".txt.p7m");
        writeEnvelope(signer, work, "contenuto " + std::to_string(i) + "\n", envelopes.back());
    }
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM}, {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                                                {"USERPROFILE", installation.home()},
                                                                {"XDG_RUNTIME_DIR", runtime.path()},
                                                                {"TMPDIR", tmp.path()}},
                                                               {}});
    ASSERT_NE(program.waitForWindow("Vellumark", 60s), 0u) << program.output();
    // Each envelope handed over as a later start would; its extracted
    // content shows that its window has loaded it.
    std::string folder;
    testkit::ProgramRun client;
    client.setEnv = {{"XDG_RUNTIME_DIR", runtime.path()}};
    int entries = 0;
    for (const std::string& envelope : envelopes) {
        const testkit::ProgramOutput handed = testkit::runProgram({HANDOVER_CLIENT, envelope}, client);
        ASSERT_EQ(handed.out, "OK\n") << handed.err;
        ASSERT_TRUE(waitUntil([&] { return ownEntries(tmp.path(), program.pid(), &folder) > entries; }, 60s))
            << envelope << " never loaded\n"
            << program.output();
        entries = ownEntries(tmp.path(), program.pid(), &folder);
    }
    ASSERT_EQ(kill(program.pid(), row.signal), 0);
    const auto end = program.waitForExit(60s);
    ASSERT_TRUE(end) << program.output();
    EXPECT_FALSE(end->signalled) << "signal " << end->signal << "\n" << program.output();
    EXPECT_EQ(end->exitCode, 0) << program.output();
    if (!folder.empty()) {
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    }
    EXPECT_EQ(ownEntries(tmp.path(), program.pid(), &folder), -1) << folder;
    const std::string output = program.output();
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"})
        EXPECT_EQ(output.find(report), std::string::npos) << output;
}

const SignalRow kSignalRows[] = {
    {SIGTERM, "Term", 0}, {SIGTERM, "Term", 1}, {SIGTERM, "Term", 3}, {SIGINT, "Int", 0}, {SIGINT, "Int", 1},
    {SIGINT, "Int", 3},   {SIGHUP, "Hup", 0},   {SIGHUP, "Hup", 1},   {SIGHUP, "Hup", 3},
};
INSTANTIATE_TEST_SUITE_P(EverySignal, VellumarkSignals, ::testing::ValuesIn(kSignalRows), rowName);

// An envelope whose signer's OCSP responder sends its answer a byte a
// second holds the event loop in the transfer for minutes: SIGTERM still
// ends the program at once, as a normal exit.
TEST(VellumarkInATransfer, EndsAtOnceOnSigterm) {
    testkit::HostilePeer responder;
    responder.serveDribble(std::string(494, '\x30'), "application/ocsp-response");
    const testkit::Credential root = testkit::makeRoot("Slow Answer Root");
    testkit::CertSpec spec = testkit::signerSpec("Lia", "Lenta", "LILNT-LENTA");
    spec.ocspUrls = {responder.url("/ocsp")};
    const testkit::Credential signer = root.issue(spec);
    testkit::pkcs11::SoftHsm hsm;
    testkit::DesktopInstallation installation{{{&root}}};
    installation.installDataFiles();
    testkit::TempDir runtime;
    testkit::TempDir tmp;
    testkit::TempDir work;
    const std::string envelope = installation.home() + "/atto.txt.p7m";
    writeEnvelope(signer, work, "contenuto\n", envelope);
    testkit::gui::RunningProgram program({VELLUMARK_PROGRAM, envelope},
                                         {{{"OSTROVA_REGISTRY_FILE", installation.registryFile()},
                                           {"USERPROFILE", installation.home()},
                                           {"XDG_RUNTIME_DIR", runtime.path()},
                                           {"TMPDIR", tmp.path()}},
                                          {}});
    ASSERT_TRUE(waitUntil([&] { return responder.requests() > 0; }, 60s)) << "the responder was never asked\n"
                                                                          << program.output();
    // Well inside the transfer: its answer is minutes away.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program.running());
    std::string folder;
    ownEntries(tmp.path(), program.pid(), &folder);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    const auto end = program.waitForExit(60s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_TRUE(end) << program.output();
    // Two seconds of the program's, and room for a loaded machine.
    EXPECT_LT(took.count(), 5000) << "ended after " << took.count() << " ms";
    EXPECT_FALSE(end->signalled) << "signal " << end->signal << "\n" << program.output();
    EXPECT_EQ(end->exitCode, 0) << program.output();
    if (!folder.empty()) {
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    }
    EXPECT_EQ(ownEntries(tmp.path(), program.pid(), &folder), -1) << folder;
}

}  // namespace
