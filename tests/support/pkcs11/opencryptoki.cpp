/*
 * Provides opencryptoki's soft token to tests as a card store and afterwards puts the machine's
 * opencryptoki state back. The constructor runs only as root. It takes a machine-wide file lock
 * and first repairs anything a holder that died left behind. It copies the store and shared memory
 * into a temporary backup, plus the daemon's run-time files when no daemon was serving. It then
 * starts pkcsslotd if needed and wipes the soft token. State's destructor stops that daemon, puts
 * the copies back and empties the lock file, which records holder, backup and daemon as each comes
 * about. Tokens are made and found by running pkcsconf and pkcs11-tool.
 */
#include "opencryptoki.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "run_program.h"
#include "temp_dir.h"

// posix_spawn is handed this process's environment for pkcsslotd.
extern char** environ;

namespace testkit::pkcs11 {
namespace {

namespace fs = std::filesystem;
using OckClock = std::chrono::steady_clock;

constexpr const char* kOckDaemon = "/usr/sbin/pkcsslotd";
constexpr const char* kOckSoftTokenDir = "/var/lib/opencryptoki/swtok";
constexpr const char* kOckDaemonSocket = "/run/pkcsslotd.socket";
constexpr const char* kOckDaemonPidFile = "/run/pkcsslotd.pid";
constexpr auto kOckLockWait = std::chrono::minutes(5);
constexpr auto kOckDaemonWait = std::chrono::seconds(10);

// What opencryptoki writes, in two groups. The store and the tokens' shared
// memory (which caches a token's data over its files, so it goes with them)
// are put back always; the daemon's run-time files only when the kit ran the
// daemon, since a daemon that was there before holds them open.
const char* const kOckStorePaths[] = {"/var/lib/opencryptoki", "/var/log/opencryptoki"};
// Matches the shared memory segment of each opencryptoki token.
constexpr const char* kOckSharedMemoryGlob = "/dev/shm/var.lib.opencryptoki.*";
const char* const kOckDaemonPaths[] = {"/run/lock/opencryptoki", kOckDaemonPidFile, kOckDaemonSocket};

// A pattern that matches nothing, or a glob error, gives an empty list.
std::vector<std::string> ockGlob(const std::string& pattern) {
    glob_t found{};
    std::vector<std::string> paths;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i) paths.push_back(found.gl_pathv[i]);
    globfree(&found);
    return paths;
}

bool ockPathExists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symlink whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

// The pids of the pkcsslotd processes that run (a zombie has stopped).
std::vector<pid_t> ockDaemonPids() {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // Skips the /proc entries that are not processes, such as "self".
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // /proc/<pid>/stat reads "pid (comm) state ...". comm may hold parentheses, so the last
        // ')' closes it, and the state is two characters later. Example: "123 (pkcsslotd) S" has
        // ')' at 14 and 'S' at 16.
        const size_t open = stat.find('('), close = stat.rfind(')');
        // A process that ended between listing and reading gives empty text and is skipped.
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
        const char state = stat[close + 2];
        if (stat.substr(open + 1, close - open - 1) == "pkcsslotd" && state != 'Z' && state != 'X')
            pids.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return pids;
}

// pkcsconf answers 0 even when a call fails: its messages tell.
std::string ockPkcsconf(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv = {"pkcsconf"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run;
    run.input = input;
    ProgramOutput result = runProgram(argv, run);
    const std::string output = result.out + result.err;
    // Any "Error" or "CKR_" in either stream fails the call, even with exit code 0.
    if (result.exitCode != 0 || output.find("Error") != std::string::npos || output.find("CKR_") != std::string::npos) {
        std::string command;
        for (const auto& arg : argv) command += (command.empty() ? "" : " ") + arg;
        throw std::runtime_error(command + " failed (exit " + std::to_string(result.exitCode) + "): " + output);
    }
    return output;
}

std::string ockTrimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // The end also drops '\r'. Example: "  Label: x \r" becomes "Label: x".
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The daemon this process started, stopped at exit if the store did not get
// to it (a test that calls exit()).
pid_t ockDaemonToStop = 0;
// Stores alive in this process: a second would wait for its own lock.
int ockStoresAlive = 0;

void ockStopDaemon(pid_t pid) {
    // SIGTERM first with up to 10 s of polling every 20 ms, then SIGKILL with another 10 s.
    // Stopped means no running pkcsslotd has this pid.
    kill(pid, SIGTERM);
    auto stopped = [pid] {
        for (pid_t running : ockDaemonPids())
            if (running == pid) return false;
        return true;
    };
    for (auto deadline = OckClock::now() + kOckDaemonWait; OckClock::now() < deadline && !stopped();)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (stopped()) return;
    kill(pid, SIGKILL);
    for (auto deadline = OckClock::now() + kOckDaemonWait; OckClock::now() < deadline && !stopped();)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!stopped()) throw std::runtime_error("pkcsslotd " + std::to_string(pid) + " did not stop");
}

// Runs as an atexit handler, so errors are printed, not thrown: an exception leaving it would end
// the program through std::terminate.
void ockStopDaemonAtExit() {
    if (ockDaemonToStop == 0) return;
    try {
        ockStopDaemon(ockDaemonToStop);
    } catch (const std::exception& e) {
        std::cerr << "opencryptoki store: " << e.what() << "\n";
    }
    ockDaemonToStop = 0;
}

// The daemon that serves clients: the one its pid file names, running, with
// its socket there. A pkcsslotd whose socket is gone (left by a killed test
// and replaced since) serves nobody.
pid_t ockServingDaemon() {
    // A missing socket or pid file means no daemon serves.
    if (!ockPathExists(kOckDaemonSocket) || !ockPathExists(kOckDaemonPidFile)) return 0;
    pid_t named = 0;
    try {
        // An unreadable or non-numeric pid file counts as no serving daemon.
        named = static_cast<pid_t>(std::stol(readFile(kOckDaemonPidFile)));
    } catch (const std::exception&) {
        return 0;
    }
    for (pid_t running : ockDaemonPids())
        if (running == named) return named;
    return 0;
}

// Starts pkcsslotd (it forks and its first process ends); the pid of the
// daemon once it serves.
pid_t ockStartDaemon(const std::string& logFile) {
    // The pkcsslotd processes already running are noted, so only a process missing from this list
    // can be taken for the new daemon.
    const std::vector<pid_t> before = ockDaemonPids();
    auto isNew = [&before](pid_t pid) {
        return pid != 0 && std::find(before.begin(), before.end(), pid) == before.end();
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon gets /dev/null as stdin, and its stdout and stderr go to the log, which the
    // errors below quote.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(kOckDaemon), nullptr};
    pid_t starter = 0;
    const int spawned = posix_spawn(&starter, kOckDaemon, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + kOckDaemon + ": " + strerror(spawned));
    int status = 0;
    // waitpid is retried when a signal interrupts it. The starter ends once it has forked, so exit
    // status 0 means the start went through.
    while (waitpid(starter, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(kOckDaemon) + " failed to start: " + readFile(logFile));
    // Waits until a new pid is named in the pid file, is running and has its socket.
    for (auto deadline = OckClock::now() + kOckDaemonWait; OckClock::now() < deadline;) {
        const pid_t serving = ockServingDaemon();
        if (isNew(serving)) return serving;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout every new pkcsslotd is stopped before throwing, so none stays running without a
    // record.
    for (pid_t pid : ockDaemonPids())
        if (isNew(pid)) ockStopDaemon(pid);
    throw std::runtime_error(std::string(kOckDaemon) + " did not come up with " + kOckDaemonSocket +
                             " within 10 s: " + readFile(logFile));
}

// Back to the factory state: no NVTOK.DAT, no master keys, no objects, and
// no shared memory remembering them. The next client makes them anew with
// the factory SO PIN.
void ockWipeSoftToken() {
    if (!fs::is_directory(kOckSoftTokenDir))
        throw std::runtime_error(std::string("no ") + kOckSoftTokenDir + ": is the opencryptoki package installed?");
    // Empties the directory but keeps the directory itself, with its owner and mode.
    for (const auto& entry : fs::directory_iterator(kOckSoftTokenDir)) fs::remove_all(entry.path());
    const std::string objects = std::string(kOckSoftTokenDir) + "/TOK_OBJ";
    // TOK_OBJ was just removed, so mkdir makes it anew; chmod follows because the umask may have
    // cleared bits of 0770.
    if (mkdir(objects.c_str(), 0770) != 0 || chmod(objects.c_str(), 0770) != 0)
        throw std::runtime_error("cannot create " + objects + ": " + strerror(errno));
    // The group is set only where a pkcs11 group exists; otherwise the directory stays root's.
    if (const group* pkcs11Group = getgrnam("pkcs11"))
        if (chown(objects.c_str(), 0, pkcs11Group->gr_gid) != 0)
            throw std::runtime_error("cannot give " + objects + " to group pkcs11: " + strerror(errno));
    // Drops the soft token's cached copy, so the old token does not come back from shared memory.
    fs::remove("/dev/shm/var.lib.opencryptoki.swtok");
}

// What the store saved: each path with its copy (empty: the path did not
// exist). Putting it back also drops the shared memory made since.
using OckSaved = std::pair<std::string, std::string>;

void ockRestore(const std::vector<OckSaved>& saved) {
    // Segments made after the backup are removed; the saved ones come back from their copies
    // below.
    for (const auto& path : ockGlob(kOckSharedMemoryGlob)) fs::remove(path);
    for (const auto& [path, copy] : saved) {
        fs::remove_all(path);
        // cp -a keeps owners, modes and times. A path saved with an empty copy stays removed.
        if (!copy.empty()) runProgramOrThrow({"cp", "-a", copy, path});
    }
}

// The lock file also tells what its holder changed ("holder", "backup" and
// "daemon" lines), and is emptied at a clean end. A record found on taking
// the lock is a store that died without cleaning up (a crashed or killed
// test): its daemon is stopped and its backup put back first.
void ockRecoverAfterDeadHolder(const std::string& record) {
    std::istringstream lines(record);
    std::string key, value, holder, backup;
    pid_t daemon = 0;
    // Reads key-value pairs; a key that comes again overwrites the earlier value.
    while (lines >> key >> value) {
        if (key == "holder") holder = value;
        if (key == "backup") backup = value;
        if (key == "daemon") daemon = static_cast<pid_t>(std::stol(value));
    }
    // An empty record (a clean end or a new lock file) leaves nothing to repair.
    if (holder.empty()) return;
    std::cerr << "opencryptoki store: the store of process " << holder
              << " ended without cleaning up; putting the machine back from " << backup << "\n";
    // The dead holder's daemon is stopped only while a pkcsslotd with that pid still runs; daemon
    // 0 matches none.
    for (pid_t running : ockDaemonPids())
        if (running == daemon) ockStopDaemon(daemon);
    const std::string manifest = backup + "/manifest";
    // A record without a backup line comes from a holder that died before saveAll finished.
    if (backup.empty() || !fs::exists(manifest)) {
        std::cerr << "opencryptoki store: no backup to put back\n";
        return;
    }
    std::vector<OckSaved> saved;
    std::istringstream entries(readFile(manifest));
    std::string line;
    // Each manifest line is "path<TAB>copy"; an empty copy marks a path that did not exist.
    while (std::getline(entries, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) saved.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    ockRestore(saved);
    // The used backup is deleted after being put back.
    fs::remove_all(backup);
}

}  // namespace

std::string openCryptokiModule() {
    // glob sorts its matches, so the first one in that order is taken.
    std::vector<std::string> found = ockGlob("/usr/lib/*/pkcs11/libopencryptoki.so");
    return found.empty() ? std::string() : found.front();
}

bool openCryptokiDaemonRunning() { return ockServingDaemon() != 0; }

// Everything the store holds for its life; its destructor undoes, in
// reverse, what the constructor got to, also when that one throws half way.
struct OpenCryptoki::State {
    std::string module;
    // Stays -1 until lock() opens the file; the destructor closes it only when opened.
    int lockFd = -1;
    TempDir backup;
    std::vector<OckSaved> saved;
    bool counted = false;  // in ockStoresAlive
    // Set only after every copy and the manifest are written; it gates both the restore and the
    // "backup" line.
    bool savedAll = false;
    pid_t daemon = 0;   // started here
    std::string label;  // of the token made, once made

    // Undoes in reverse order: daemon, files, then the lock. The lock is held until the files are
    // back, so no other store starts on a half-restored machine. After a failed restore the record
    // is kept, so the next holder repeats the recovery.
    ~State() {
        bool clean = true;
        try {
            if (daemon != 0) {
                ockStopDaemon(daemon);
                ockDaemonToStop = 0;
            }
            if (savedAll) ockRestore(saved);
        } catch (const std::exception& e) {
            clean = false;
            std::cerr << "opencryptoki store: cannot put the machine back: " << e.what() << "\n";
        }
        if (lockFd >= 0) {
            if (clean && ftruncate(lockFd, 0) != 0) {
                // The next store would put back the same backup: harmless.
            }
            close(lockFd);
        }
        if (counted) --ockStoresAlive;
    }

    void lock() {
        // Set before the check, so the destructor undoes the increment even when this throws.
        counted = true;
        if (++ockStoresAlive > 1) throw std::runtime_error("one opencryptoki store per process at a time");
        // O_CLOEXEC keeps programs spawned later from inheriting the descriptor, and with it the
        // flock lock.
        lockFd = open(kOpenCryptokiLock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd < 0)
            throw std::runtime_error(std::string("cannot open ") + kOpenCryptokiLock + ": " + strerror(errno));
        // A non-blocking flock is polled every 100 ms for up to 5 minutes; EINTR is retried like
        // EWOULDBLOCK.
        for (auto deadline = OckClock::now() + kOckLockWait; flock(lockFd, LOCK_EX | LOCK_NB) != 0;) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw std::runtime_error(std::string("cannot lock ") + kOpenCryptokiLock + ": " + strerror(errno));
            if (OckClock::now() >= deadline)
                throw std::runtime_error(std::string("waited 5 minutes for ") + kOpenCryptokiLock +
                                         ": another test process still holds opencryptoki's token (" +
                                         ockTrimmed(readFile(kOpenCryptokiLock)) + ")");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Read only once the lock is held, so a non-empty record belongs to a holder that ended
        // without emptying it.
        ockRecoverAfterDeadHolder(readFile(kOpenCryptokiLock));
        record();
    }

    void record() const {
        std::string text = "holder " + std::to_string(getpid()) + "\n";
        if (savedAll) text += "backup " + backup.path() + "\n";
        if (daemon != 0) text += "daemon " + std::to_string(daemon) + "\n";
        // Truncating first and writing at offset 0 leaves no tail of a longer earlier record.
        if (ftruncate(lockFd, 0) != 0 || pwrite(lockFd, text.data(), text.size(), 0) != ssize_t(text.size()))
            throw std::runtime_error(std::string("cannot write ") + kOpenCryptokiLock + ": " + strerror(errno));
    }

    void save(const std::string& path) {
        std::string copy;
        if (ockPathExists(path)) {
            // Copies are named by their index in the backup: "0", "1", and so on.
            copy = backup.file(std::to_string(saved.size()));
            runProgramOrThrow({"cp", "-a", path, copy});
        }
        saved.emplace_back(path, copy);
    }

    // The daemon paths are saved only when no daemon serves, that is when this store runs its own
    // daemon.
    void saveAll(bool withDaemonPaths) {
        for (const char* path : kOckStorePaths) save(path);
        for (const auto& path : ockGlob(kOckSharedMemoryGlob)) save(path);
        if (withDaemonPaths)
            for (const char* path : kOckDaemonPaths) save(path);
        std::string manifest;
        for (const auto& [path, copy] : saved) manifest += path + "\t" + copy + "\n";
        writeFile(backup.file("manifest"), manifest);
        savedAll = true;
        // Written after savedAll is set, so the record now names the backup.
        record();
    }

    void startDaemon() {
        // The static local registers the handler once per process, however many stores come and
        // go.
        static const bool registered = std::atexit(ockStopDaemonAtExit) == 0;
        (void)registered;
        daemon = ockStartDaemon(backup.file("pkcsslotd.log"));
        // daemon is set before record(), so even when record() throws, the destructor stops the
        // daemon.
        ockDaemonToStop = daemon;
        record();
    }
};

OpenCryptoki::OpenCryptoki() {
    // Without root the store stays empty with a skip reason, and usable() throws that reason at
    // each use.
    if (geteuid() != 0) {
        skipReason_ =
            "opencryptoki's soft token needs root (its daemon pkcsslotd, the machine-wide store in "
            "/var/lib/opencryptoki); CI runs the tests as root";
        return;
    }
    auto state = std::make_unique<State>();
    state->module = openCryptokiModule();
    if (state->module.empty())
        throw std::runtime_error(
            "no /usr/lib/*/pkcs11/libopencryptoki.so: install the package opencryptoki (scripts/packages.txt)");
    state->lock();
    // Checked after lock(), so a daemon left by a dead holder has already been stopped.
    const bool daemonWasRunning = openCryptokiDaemonRunning();
    state->saveAll(!daemonWasRunning);
    if (!daemonWasRunning) state->startDaemon();
    // Wiped after saveAll, so the backup holds the machine's token as it was.
    ockWipeSoftToken();
    // state_ takes the state only once everything succeeded; a throw before this destroys it and
    // undoes the steps done so far.
    state_ = std::move(state);
}

OpenCryptoki::~OpenCryptoki() = default;

void OpenCryptoki::usable() const {
    if (!skipReason_.empty()) throw std::runtime_error(skipReason_);
}

std::string OpenCryptoki::name() const { return cardStoreName(CardStoreKind::OpenCryptoki); }

// Without a state (not root) the module is looked up afresh on each call.
std::string OpenCryptoki::modulePath() const { return state_ ? state_->module : openCryptokiModule(); }

CardQuirks OpenCryptoki::quirks() const {
    CardQuirks q;
    q.maxTokens = 1;
    q.extraFreeSlot = false;
    q.contextSpecificLogin = false;
    q.sha256RsaPkcs = false;
    q.wrongPinsToLock = 3;
    return q;
}

bool OpenCryptoki::startedDaemon() const { return state_ && state_->daemon != 0; }

CK_SLOT_ID OpenCryptoki::createToken(const Token& token) {
    usable();
    if (!state_->label.empty())
        throw std::runtime_error("opencryptoki has one soft token, and this store made \"" + state_->label +
                                 "\" already");
    // The label reaches pkcsconf as one line on its stdin, hence the single-line rule.
    if (token.label.empty() || token.label.size() > 32 || token.label.find('\n') != std::string::npos)
        throw std::runtime_error("opencryptoki token label of 1 to 32 bytes on one line wanted: \"" + token.label +
                                 "\"");
    for (const std::string* pin : {&token.pin, &token.soPin})
        if (pin->size() < 4 || pin->size() > 8)
            throw std::runtime_error("opencryptoki takes PINs of 4 to 8 characters, not \"" + *pin + "\"");
    const std::string slot = std::to_string(kOpenCryptokiSoftSlot);
    // Initialises the token with the factory SO PIN, then changes the SO PIN only when another is
    // wanted, then sets the user PIN under the SO PIN.
    ockPkcsconf({"-c", slot, "-I", "-S", kOpenCryptokiFactorySoPin}, token.label + "\n");
    if (token.soPin != kOpenCryptokiFactorySoPin)
        ockPkcsconf({"-c", slot, "-P", "-S", kOpenCryptokiFactorySoPin, "-n", token.soPin});
    ockPkcsconf({"-c", slot, "-u", "-S", token.soPin, "-n", token.pin});
    state_->label = token.label;
    // Confirms through pkcsconf that the token now shows this label and is initialised.
    return slotOf(token.label);
}

CK_SLOT_ID OpenCryptoki::slotOf(const std::string& label) const {
    usable();
    // The last "Label:" and "Flags:" lines seen are the ones checked.
    std::istringstream lines(ockPkcsconf({"-t", "-c", std::to_string(kOpenCryptokiSoftSlot)}));
    std::string line, shown, flags;
    while (std::getline(lines, line)) {
        const std::string text = ockTrimmed(line);
        if (text.rfind("Label:", 0) == 0) shown = ockTrimmed(text.substr(6));
        if (text.rfind("Flags:", 0) == 0) flags = text;
    }
    if (shown == label && flags.find("TOKEN_INITIALIZED") != std::string::npos) return kOpenCryptokiSoftSlot;
    throw std::runtime_error("no opencryptoki token labelled " + label + " (the soft token shows \"" + shown + "\")");
}

int OpenCryptoki::slotIndexOf(const std::string& label) const {
    const CK_SLOT_ID wanted = slotOf(label);
    // pkcs11-tool numbers the module's list of all slots: "Slot 0 (0x3): ...".
    std::istringstream lines(runProgramOrThrow({"pkcs11-tool", "--module", modulePath(), "--list-slots"}));
    std::string line;
    while (std::getline(lines, line)) {
        int index = -1;
        unsigned long id = 0;
        // Example: "Slot 0 (0x3): ..." gives index 0 and id 3, and 0 is returned when 3 is the
        // wanted slot.
        if (std::sscanf(line.c_str(), "Slot %d (0x%lx)", &index, &id) == 2 && id == wanted) return index;
    }
    throw std::runtime_error("opencryptoki lists no slot " + std::to_string(wanted) + " for " + label);
}

std::string OpenCryptoki::pkcs11Tool(const Token& token, const std::vector<std::string>& args) const {
    usable();
    // Every run logs in with the token's user PIN on the soft token's slot.
    std::vector<std::string> argv = {
        "pkcs11-tool", "--module", modulePath(), "--slot", std::to_string(kOpenCryptokiSoftSlot),
        "--login",     "--pin",    token.pin};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgramOrThrow(argv);
}

}  // namespace testkit::pkcs11
