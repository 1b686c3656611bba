/*
 * Builds a private SoftHSM2 store. The constructor makes a tokens folder and a configuration in a
 * temporary folder and points SOFTHSM2_CONF at it, and the destructor puts back the previous value
 * or removes the variable. Token work runs softhsm2-util or pkcs11-tool in child processes. Slot
 * ids and positions come from parsing the --show-slots listing.
 */
#include "softhsm.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "run_program.h"

namespace testkit::pkcs11 {

SoftHsm::SoftHsm() {
    std::string tokens = dir_.file("tokens");
    // Mode 0700 keeps the tokens folder private to the user. A failing mkdir throws, so the store
    // is never half built.
    if (mkdir(tokens.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + tokens);
    std::string conf = dir_.file("softhsm2.conf");
    writeFile(conf, "directories.tokendir = " + tokens +
                        "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
    // The old value is saved because setenv changes the whole process, and the destructor restores
    // exactly what was there.
    const char* previous = getenv("SOFTHSM2_CONF");
    hadConf_ = previous != nullptr;
    if (hadConf_) previousConf_ = previous;
    setenv("SOFTHSM2_CONF", conf.c_str(), 1);
}

SoftHsm::~SoftHsm() {
    if (hadConf_)
        setenv("SOFTHSM2_CONF", previousConf_.c_str(), 1);
    else
        unsetenv("SOFTHSM2_CONF");
}

std::string SoftHsm::name() const { return cardStoreName(CardStoreKind::SoftHsm2); }

CardQuirks SoftHsm::quirks() const {
    CardQuirks q;
    q.maxTokens = 0;
    q.extraFreeSlot = true;
    q.contextSpecificLogin = true;
    q.sha256RsaPkcs = true;
    q.wrongPinsToLock = 0;
    return q;
}

CK_SLOT_ID SoftHsm::createToken(const Token& token) {
    // --free picks an uninitialised slot. The new id is then looked up by label, because SoftHSM2
    // numbers slots at random.
    runProgramOrThrow({"softhsm2-util", "--init-token", "--free", "--label", token.label, "--pin", token.pin,
                       "--so-pin", token.soPin});
    return slotOf(token.label);
}

CK_SLOT_ID SoftHsm::slotOf(const std::string& label) const {
    std::istringstream lines(runProgramOrThrow({"softhsm2-util", "--show-slots"}));
    std::string line;
    std::string slot;
    while (std::getline(lines, line)) {
        // A "Slot N" line sets the current id. A following "Label:" value is compared with blanks
        // trimmed from both ends, and a label seen before any Slot line is skipped. For example,
        // "Slot 1234" gives the text "1234", then stoul.
        if (line.rfind("Slot ", 0) == 0) slot = line.substr(5);
        size_t at = line.find("Label:");
        if (at == std::string::npos || slot.empty()) continue;
        std::string value = line.substr(at + 6);
        size_t first = value.find_first_not_of(' ');
        size_t last = value.find_last_not_of(' ');
        if (first != std::string::npos && value.substr(first, last - first + 1) == label) return std::stoul(slot);
    }
    throw std::runtime_error("no SoftHSM2 token labelled " + label);
}

int SoftHsm::slotIndexOf(const std::string& label) const {
    // softhsm2-util shows the slots in the order of the module's list.
    std::istringstream lines(runProgramOrThrow({"softhsm2-util", "--show-slots"}));
    // The position is the number of Slot lines before the one whose id text equals slotOf's
    // result.
    const std::string wanted = std::to_string(slotOf(label));
    std::string line;
    int index = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("Slot ", 0) != 0) continue;
        if (line.substr(5) == wanted) return index;
        ++index;
    }
    throw std::runtime_error("no SoftHSM2 slot for " + label);
}

std::string SoftHsm::pkcs11Tool(const Token& token, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"pkcs11-tool", "--module", kSoftHsmModule, "--token-label",
                                     token.label,   "--login",  "--pin",        token.pin};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgramOrThrow(argv);
}

bool isLoaded(const std::string& path) {
    // RTLD_NOLOAD returns a handle only when the library is already mapped. It still adds a
    // reference, hence the dlclose.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace testkit::pkcs11
