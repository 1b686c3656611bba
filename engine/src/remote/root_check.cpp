// The root certificate check. The file is read into memory once and the bytes
// that were digested are the bytes that are trusted, so the file cannot be
// swapped between the check and the connection.
#include "remote/root_check.h"

#include <openssl/evp.h>

#include <cstring>

#include "common/base64.h"
#include "core/engine_state.h"
#include "halvard.h"
#include "log/log.h"
#include "net/ca_file.h"
#include "platform/posix/posix_file.h"
#include "remote/root_integrity.h"

namespace halvard::remote {

namespace {

// A root certificate is a few kilobytes; anything this large is not one.
constexpr size_t kRootCertCap = size_t{1} << 20;
// The integrity value covers the base64 text of the first 30 digest bytes.
constexpr size_t kComparedCharacters = 40;

bool digestText(const std::string& bytes, std::string* text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return false;
    char encoded[64];
    size_t encodedLength = sizeof encoded;
    if (base64Encode(digest, length, encoded, &encodedLength) != TOLM_OK) return false;
    text->assign(encoded, encodedLength);
    return true;
}

void logAltered(const char* label, const std::string& path) {
    log::info(label, "%s", "File Root Alterato");
    log::info(label, "Path:%s", path.c_str());
}

}  // namespace

std::string rootCertPath() {
    const engine::InstallationLayout* layout = engine::installationLayout();
    return layout != nullptr ? layout->rootCert : "";
}

bool checkRootCert(const char* label, std::string* caPem) {
    caPem->clear();
    const std::string path = rootCertPath();
    if (path.empty()) return false;
    std::string bytes;
    std::string computed;
    if (!platform::readRegularFile(path, kRootCertCap, &bytes) || !digestText(bytes, &computed)) {
        logAltered(label, path);
        return false;
    }
    computed.resize(kComparedCharacters);
    if (computed != kRootCertIntegrity) {
        logAltered(label, path);
        log::info(label, "Calcolato:%s", computed.c_str());
        return false;
    }
    if (!net::caBytesAsPem(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), caPem)) {
        log::info(label, "%s", "root.cer holds no certificate");
        return false;
    }
    return true;
}

}  // namespace halvard::remote
