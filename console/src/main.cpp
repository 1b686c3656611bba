// tessut: a thin command-line client of the signing library for scripts.
// One run, one command: the library is started, called and stopped again.
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>

#include "halvard.h"
#include "platform/posix/process_state.h"
#include "tessut.h"

int cadesFlag = 0;

namespace {

struct Command {
    const char* word;
    int argumentsNeeded;  // program name and command word included
    int (*run)(char** argv);
};

constexpr Command kCommands[] = {
    {"l", 2, runList}, {"xl", 2, runXmlList}, {"exl", 2, runXmlListQuiet}, {"s", 8, runCardSign},
    {"m", 7, runMark}, {"m7", 7, runMarkM7m}, {"d", 5, runDivide},         {"rs", 10, runRemoteSign},
};

// The configuration must exist before any command runs.
bool configurationPresent() {
    TOLM_SETTINGS settings{};
    const bool present = Tolm_GetRegistry(&settings, nullptr) == TOLM_OK;
    OPENSSL_cleanse(&settings, sizeof settings);
    return present;
}

int dispatch(int argc, char** argv) {
    for (const Command& command : kCommands) {
        if (strcmp(argv[1], command.word) != 0) continue;
        if (argc < command.argumentsNeeded) break;
        return command.run(argv);
    }
    printUsage();
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // A PIN or password from the command line or standard input sits in
    // this process's memory: no core file of it, as in the desktop program.
    platform::keepMemoryPrivate();
    cadesFlag = isCadesTime();
    if (argc < 2) {
        printUsage();
        return kExitFailed;
    }
    if (!configurationPresent()) {
        printf("Config Error");
        return kExitFailed;
    }
    const int status = dispatch(argc, argv);
    // Output that did not reach its reader is a failure too.
    if (fflush(stdout) != 0 || ferror(stdout)) return kExitFailed;
    return status;
}
