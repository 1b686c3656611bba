// The card stores as a table over the PKCS#11 implementations: tokens, keys,
// certificates and signatures through pkcs11-tool, and the quirks each store
// declares, checked on the real module. Then what only opencryptoki's store
// does: the machine lock, the daemon, and the machine left as found.
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "card_store.h"
#include "opencryptoki.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::runProgram;
using testkit::runProgramOrThrow;
using testkit::TempDir;
using testkit::writeFile;
using testkit::pkcs11::CardStore;
using testkit::pkcs11::CardStoreKind;
using testkit::pkcs11::hexText;
using testkit::pkcs11::Token;

// Each row opens a fresh store of its kind; a store with a skip reason skips before any other
// call, since those would throw. dir gives the test its own files.
class CardStores : public ::testing::TestWithParam<CardStoreKind> {
protected:
    void SetUp() override {
        store = testkit::pkcs11::openCardStore(GetParam());
        if (!store->skipReason().empty()) GTEST_SKIP() << store->skipReason();
    }
    std::unique_ptr<CardStore> store;
    TempDir dir;
};

// "Slot N (0xID)" lines of pkcs11-tool: slot index to slot id.
std::map<int, unsigned long> listedSlots(const CardStore& store) {
    // Runs pkcs11-tool --list-slots on the module directly, with no token login.
    std::istringstream lines(runProgramOrThrow({"pkcs11-tool", "--module", store.modulePath(), "--list-slots"}));
    std::map<int, unsigned long> slots;
    std::string line;
    int index = 0;
    unsigned long id = 0;
    while (std::getline(lines, line))
        if (std::sscanf(line.c_str(), "Slot %d (0x%lx)", &index, &id) == 2) slots[index] = id;
    return slots;
}

// The block of the --list-objects output that lists the private key of
// this label (each object's block starts with an unindented line).
std::string privateKeyListing(const std::string& objects, const std::string& label) {
    std::istringstream lines(objects);
    std::vector<std::string> blocks;
    std::string line;
    while (std::getline(lines, line)) {
        // A block starts at the first line and at every non-empty line not starting with a space
        // or tab; indented and empty lines join the current block.
        if (blocks.empty() || (!line.empty() && line[0] != ' ' && line[0] != '\t')) blocks.emplace_back();
        blocks.back() += line + "\n";
    }
    for (const auto& block : blocks)
        if (block.rfind("Private Key Object", 0) == 0 && block.find("label:      " + label + "\n") != std::string::npos)
            return block;
    return "";
}

TEST_P(CardStores, KeysAndCertificatesSignOnTheToken) {
    const Token card{"Carta", "1234", "11223344"};
    const CK_SLOT_ID slot = store->createToken(card);
    EXPECT_EQ(store->slotOf("Carta"), slot);
    // slotOf must throw for a label that was never created.
    EXPECT_THROW(store->slotOf("Altra"), std::runtime_error);

    const std::string key = dir.file("k.pem"), cert = dir.file("c.der"), keyDer = dir.file("k.der");
    // A self-signed certificate and its key, then the key as DER, the form importPrivateKey takes.
    runProgramOrThrow({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                       "-outform", "DER", "-subj", "/CN=Card Store Test", "-days", "2"});
    runProgramOrThrow({"openssl", "pkey", "-in", key, "-outform", "DER", "-out", keyDer});
    // Ids 1 and 2 hold one key imported twice, without and with always-authenticate; ids 3 and 4
    // are generated on the token, likewise.
    store->importCertificate(card, "\x01", "imported", readFile(cert));
    store->importPrivateKey(card, "\x01", "imported", readFile(keyDer));
    store->importPrivateKey(card, "\x02", "imported always", readFile(keyDer), true);
    store->generateRsaKey(card, "\x03", "made", 1024);
    store->generateRsaKey(card, "\x04", "made always", 1024, true);

    const std::string objects = store->pkcs11Tool(card, {"--list-objects"});
    EXPECT_NE(objects.find("subject:    DN: CN=Card Store Test"), std::string::npos) << objects;
    struct KeyCase {
        const char* label;
        bool alwaysAuthenticate;
    };
    const KeyCase keys[] = {{"imported", false}, {"imported always", true}, {"made", false}, {"made always", true}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.label);
        const std::string listing = privateKeyListing(objects, k.label);
        ASSERT_FALSE(listing.empty()) << objects;
        // The listing must mention always authenticate exactly when it was asked for, for imported
        // and generated keys alike.
        EXPECT_EQ(listing.find("always authenticate") != std::string::npos, k.alwaysAuthenticate) << listing;
    }

    // Each signature is checked by openssl against the key's public half.
    const std::string data = dir.file("data"), pub = dir.file("pub.pem");
    writeFile(data, "to be signed");
    struct SignCase {
        const char* name;
        std::string id;
        bool alwaysAuthenticate;
    };
    const SignCase signings[] = {
        {"imported key, certificate's public key", "\x01", false},
        {"imported always-authenticate key", "\x02", true},
        {"made key, its public half", "\x03", false},
        {"made always-authenticate key", "\x04", true},
    };
    for (const auto& s : signings) {
        SCOPED_TRACE(s.name);
        const std::string signature = dir.file("sig-" + hexText(s.id));
        // Imported keys are checked against the certificate's public key, generated ones against
        // the public half read back from the token.
        if (s.id == "\x01" || s.id == "\x02") {
            runProgramOrThrow({"openssl", "x509", "-inform", "DER", "-in", cert, "-pubkey", "-noout", "-out", pub});
        } else {
            const std::string pubDer = dir.file("pub.der");
            store->pkcs11Tool(card, {"--read-object", "--type", "pubkey", "--id", hexText(s.id), "-o", pubDer});
            runProgramOrThrow({"openssl", "pkey", "-pubin", "-inform", "DER", "-in", pubDer, "-out", pub});
        }
        try {
            // RSA-PKCS pads the raw data without hashing it, so -verifyrecover below gives back
            // the data itself rather than a digest.
            store->pkcs11Tool(card, {"--sign", "-m", "RSA-PKCS", "--id", hexText(s.id), "-i", data, "-o", signature});
        } catch (const std::runtime_error& e) {
            // pkcs11-tool logs in again for a key flagged always-authenticate;
            // a module without that login refuses it.
            const bool refusedAsDeclared = s.alwaysAuthenticate && !store->quirks().contextSpecificLogin &&
                                           std::string(e.what()).find("CKR_USER_TYPE_INVALID") != std::string::npos;
            EXPECT_TRUE(refusedAsDeclared) << e.what();
            continue;
        }
        // Signing worked, so this must not be a case the quirks declare refused.
        EXPECT_FALSE(s.alwaysAuthenticate && !store->quirks().contextSpecificLogin)
            << "signed though the module is declared to refuse the context-specific login";
        EXPECT_EQ(
            runProgramOrThrow({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", pub, "-in", signature}),
            "to be signed");
    }
}

TEST_P(CardStores, SlotsTokensAndPinsAsDeclared) {
    const auto quirks = store->quirks();
    const Token first{"Prima", "4321", "87654321"};  // the factory SO PIN kept
    const CK_SLOT_ID slot = store->createToken(first);

    // The older token layer's index names the same slot in the module's list.
    const auto slots = listedSlots(*store);
    // The index must be in the listing before at() is used on it.
    ASSERT_EQ(slots.count(store->slotIndexOf("Prima")), 1u);
    EXPECT_EQ(slots.at(store->slotIndexOf("Prima")), slot);
    // One slot for the token, plus one free slot on modules that list it.
    EXPECT_EQ(slots.size(), 1u + (quirks.extraFreeSlot ? 1 : 0));

    const std::string mechanisms = runProgramOrThrow(
        {"pkcs11-tool", "--module", store->modulePath(), "--slot", std::to_string(slot), "--list-mechanisms"});
    // The two leading spaces anchor the plain RSA-PKCS entry, so a SHA256-RSA-PKCS line cannot
    // satisfy it.
    EXPECT_NE(mechanisms.find("  RSA-PKCS,"), std::string::npos) << mechanisms;
    EXPECT_EQ(mechanisms.find("SHA256-RSA-PKCS,") != std::string::npos, quirks.sha256RsaPkcs) << mechanisms;

    const Token second{"Seconda", "5678", "99887766"};
    // A module limited to one token must refuse the second; otherwise the second gets another slot
    // and the first is still found by its label.
    if (quirks.maxTokens == 1) {
        EXPECT_THROW(store->createToken(second), std::runtime_error);
    } else {
        EXPECT_NE(store->createToken(second), slot);
        EXPECT_EQ(store->slotOf("Prima"), slot);
    }

    // Wrong PINs, then the right one: locked or still let in.
    const Token wrong{first.label, "0000", first.soPin};
    // Without a lock limit three wrong PINs are still tried, to show they do not lock:
    // wrongPinsToLock 0 gives 3 tries, 5 gives 5.
    const int tries = quirks.wrongPinsToLock > 0 ? quirks.wrongPinsToLock : 3;
    for (int i = 0; i < tries; ++i) EXPECT_THROW(store->pkcs11Tool(wrong, {"--list-objects"}), std::runtime_error);
    // runProgram rather than pkcs11Tool, so a refused login returns its output and exit code
    // instead of throwing.
    const auto rightPin = runProgram({"pkcs11-tool", "--module", store->modulePath(), "--slot", std::to_string(slot),
                                      "--login", "--pin", first.pin, "--list-objects"});
    if (quirks.wrongPinsToLock > 0) {
        EXPECT_NE(rightPin.output.find("CKR_PIN_LOCKED"), std::string::npos) << rightPin.output;
    } else {
        EXPECT_EQ(rightPin.exitCode, 0) << rightPin.output;
    }
}

// CardStoreKindName names each row by its store, such as
// Modules/CardStores.SlotsTokensAndPinsAsDeclared/SoftHSM2.
INSTANTIATE_TEST_SUITE_P(Modules, CardStores, ::testing::ValuesIn(testkit::pkcs11::cardStoreKinds()),
                         testkit::pkcs11::CardStoreKindName());

// ---------------------------------------------------------------------------
// opencryptoki's store and the machine
// ---------------------------------------------------------------------------

// Everything opencryptoki keeps on the machine: path to type, mode, owner,
// and content or link target. The daemon's run-time files are its own while
// it runs.
std::map<std::string, std::string> machineState(bool withDaemonFiles) {
    // The data and log folders are always watched; the lock folder and pid file only when asked,
    // for a machine whose daemon was down before.
    std::vector<std::string> roots = {"/var/lib/opencryptoki", "/var/log/opencryptoki"};
    if (withDaemonFiles) roots.insert(roots.end(), {"/run/lock/opencryptoki", "/run/pkcsslotd.pid"});
    glob_t shm{};
    // Shared-memory segments matching the pattern count too; glob returns non-zero when none
    // match, and the list stays as it is.
    if (glob("/dev/shm/var.lib.opencryptoki.*", 0, nullptr, &shm) == 0)
        for (size_t i = 0; i < shm.gl_pathc; ++i) roots.push_back(shm.gl_pathv[i]);
    globfree(&shm);
    std::map<std::string, std::string> state;
    auto note = [&state](const fs::path& path) {
        struct stat info {};
        // A path that vanished between listing and lstat is skipped.
        if (lstat(path.c_str(), &info) != 0) return;
        // Mode, owner and group, plus content for files or the target for links, so a change to
        // any of them gives a different string.
        std::string what =
            std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " ";
        if (S_ISREG(info.st_mode)) what += readFile(path);
        if (S_ISLNK(info.st_mode)) what += fs::read_symlink(path).string();
        state[path.string()] = what;
    };
    for (const auto& root : roots) {
        note(root);
        // symlink_status keeps a symlinked root from being walked into; the iterator does not
        // follow links by default either.
        if (fs::is_directory(fs::symlink_status(root)))
            for (const auto& entry : fs::recursive_directory_iterator(root)) note(entry.path());
    }
    return state;
}

// The machine lock taken by the test itself, to look at the machine while
// no store of another test process changes it.
class MachineLook {
public:
    // Opens or creates the lock file and retries a non-blocking exclusive flock every 100 ms for
    // up to 5 minutes; a failed open throws at once. The descriptor holds the lock until the
    // destructor closes it.
    MachineLook() : fd_(open(testkit::pkcs11::kOpenCryptokiLock, O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (fd_ < 0 || std::chrono::steady_clock::now() > deadline) {
                if (fd_ >= 0) close(fd_);
                throw std::runtime_error("the opencryptoki lock was not free within 5 minutes");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~MachineLook() { close(fd_); }

private:
    int fd_;
};

bool lockIsFree() {
    // The flock utility exits 0 only when it could take the lock at once, so nothing held it at
    // that moment.
    return runProgram({"flock", "--nonblock", testkit::pkcs11::kOpenCryptokiLock, "true"}).exitCode == 0;
}

class OpenCryptokiStore : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests need root; others skip with the reason a store gives there.
        if (geteuid() != 0) GTEST_SKIP() << testkit::pkcs11::OpenCryptoki().skipReason();
    }
};

TEST_F(OpenCryptokiStore, MachineIsLeftAsFound) {
    // A file of the machine's own in the token's folder: the store wipes it
    // for its life and must put it back.
    const std::string folder = "/var/lib/opencryptoki/swtok", planted = folder + "/ostrova-kit-marker";
    std::map<std::string, std::string> before;
    bool daemonBefore = false;
    // The folder's times are kept so they can be restored at the end, since adding and removing
    // the marker changes them.
    struct stat folderBefore {};
    {
        MachineLook look;
        ASSERT_EQ(stat(folder.c_str(), &folderBefore), 0);
        writeFile(planted, "the machine's own");
        daemonBefore = testkit::pkcs11::openCryptokiDaemonRunning();
        // Taken under the lock; the daemon's own files are included only when it was down, since a
        // running daemon changes them.
        before = machineState(!daemonBefore);
    }
    {
        testkit::pkcs11::OpenCryptoki store;
        EXPECT_TRUE(testkit::pkcs11::openCryptokiDaemonRunning());
        // The store starts the daemon only when none was running.
        EXPECT_EQ(store.startedDaemon(), !daemonBefore);
        EXPECT_FALSE(fs::exists(planted));
        const Token card{"Segno", "1234", "55556666"};
        store.createToken(card);
        store.generateRsaKey(card, "\x01", "firma", 1024);
        // Making a token and key must change the watched state, or the later comparison would
        // prove nothing.
        EXPECT_NE(machineState(!daemonBefore), before);
    }
    // The lock is taken again so the comparison runs while no other store changes the machine.
    MachineLook look;
    EXPECT_EQ(testkit::pkcs11::openCryptokiDaemonRunning(), daemonBefore);
    const auto after = machineState(!daemonBefore);
    // Every earlier path must be back unchanged, and nothing new may remain.
    for (const auto& [path, what] : before) {
        auto found = after.find(path);
        EXPECT_TRUE(found != after.end() && found->second == what) << path << " differs or is gone";
    }
    for (const auto& entry : after) EXPECT_EQ(before.count(entry.first), 1u) << entry.first << " was left";
    // Removing the marker and resetting the access and modification times undoes the test's own
    // change to the folder.
    fs::remove(planted);
    const timespec times[2] = {folderBefore.st_atim, folderBefore.st_mtim};
    utimensat(AT_FDCWD, folder.c_str(), times, 0);
}

TEST_F(OpenCryptokiStore, TheNextStorePutsBackAfterOneThatDied) {
    std::map<std::string, std::string> before;
    bool daemonBefore = false;
    {
        MachineLook look;
        daemonBefore = testkit::pkcs11::openCryptokiDaemonRunning();
        before = machineState(!daemonBefore);
    }
    // A test process that dies with its store open: no destructor, no
    // atexit, the daemon it started left behind.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            testkit::pkcs11::OpenCryptoki store;
            store.createToken({"Morta", "1234", "87654321"});
            _exit(store.startedDaemon() == !daemonBefore ? 0 : 3);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The daemon the dead child started is still running here.
    EXPECT_TRUE(testkit::pkcs11::openCryptokiDaemonRunning());
    {
        // A new store must clean up after the dead one: its token is gone, and once this store
        // closes, the daemon state and files match the snapshot.
        testkit::pkcs11::OpenCryptoki store;
        EXPECT_THROW(store.slotOf("Morta"), std::runtime_error);
    }
    MachineLook look;
    EXPECT_EQ(testkit::pkcs11::openCryptokiDaemonRunning(), daemonBefore);
    EXPECT_EQ(machineState(!daemonBefore), before);
}

TEST_F(OpenCryptokiStore, HoldsTheMachineLockForItsLife) {
    {
        testkit::pkcs11::OpenCryptoki store;
        EXPECT_FALSE(lockIsFree());
        // A second store in the same process must throw while the first holds the lock, not wait
        // for it.
        EXPECT_THROW(testkit::pkcs11::OpenCryptoki(), std::runtime_error);
        EXPECT_FALSE(lockIsFree());
        store.createToken({"Chiusa", "1234", "87654321"});
        EXPECT_FALSE(lockIsFree());
    }
    // The lock is free again once the store is destroyed.
    EXPECT_TRUE(lockIsFree());
}

}  // namespace
