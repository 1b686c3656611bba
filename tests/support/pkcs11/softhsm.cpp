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
    if (mkdir(tokens.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + tokens);
    std::string conf = dir_.file("softhsm2.conf");
    writeFile(conf, "directories.tokendir = " + tokens +
                        "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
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

CK_SLOT_ID SoftHsm::createToken(const Token& token) {
    runProgramOrThrow({"softhsm2-util", "--init-token", "--free", "--label", token.label, "--pin", token.pin,
                       "--so-pin", token.soPin});
    return slotOf(token.label);
}

CK_SLOT_ID SoftHsm::slotOf(const std::string& label) const {
    std::istringstream lines(runProgramOrThrow({"softhsm2-util", "--show-slots"}));
    std::string line;
    std::string slot;
    while (std::getline(lines, line)) {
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

void SoftHsm::generateRsaKey(const Token& token, const std::string& id, const std::string& label, int bits) const {
    pkcs11Tool(token,
               {"--keypairgen", "--key-type", "rsa:" + std::to_string(bits), "--id", hexText(id), "--label", label});
}

void SoftHsm::importObject(const Token& token, const std::string& type, const std::string& id, const std::string& label,
                           const std::string& der) const {
    std::string file = dir_.file("import.der");
    writeFile(file, der);
    try {
        pkcs11Tool(token, {"--write-object", file, "--type", type, "--id", hexText(id), "--label", label});
    } catch (...) {
        remove(file.c_str());
        throw;
    }
    remove(file.c_str());
}

void SoftHsm::importCertificate(const Token& token, const std::string& id, const std::string& label,
                                const std::string& der) const {
    importObject(token, "cert", id, label, der);
}

void SoftHsm::importPrivateKey(const Token& token, const std::string& id, const std::string& label,
                               const std::string& der) const {
    importObject(token, "privkey", id, label, der);
}

std::string hexText(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool isLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace testkit::pkcs11
