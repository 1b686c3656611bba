// The terminating signals through the real program with none, one and three
// envelopes open: each ends as the exit tool would (status 0, the private
// temporary folder gone) and, in the sanitized build, with no report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_installation.h"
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
    signer.writeCertPem(work.file("signer.pem"));
    signer.writeKeyPem(work.file("signer.key"));
    std::vector<std::string> envelopes;
    for (int i = 1; i <= row.documents; ++i) {
        const std::string content = work.file("documento" + std::to_string(i) + ".txt");
        testkit::writeFile(content, "contenuto " + std::to_string(i) + "\n");
        envelopes.push_back(installation.home() + "/documento" + std::to_string(i) + ".txt.p7m");
        testkit::runProgramOrThrow({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                                    content, "-signer", work.file("signer.pem"), "-inkey", work.file("signer.key"),
                                    "-out", envelopes.back()});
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

}  // namespace
