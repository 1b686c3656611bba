// The root certificate check. The file is read into memory once and the bytes
// that were digested are the bytes that are trusted, so the file cannot be
// swapped between the check and the connection.
#include "remote/root_check.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/base64.h"
#include "common/ossl.h"
#include "core/engine_state.h"
#include "halvard.h"
#include "log/log.h"
#include "net/ca_file.h"
#include "remote/root_integrity.h"

namespace halvard::remote {

namespace {

// A root certificate is a few kilobytes; anything this large is not one.
constexpr size_t kRootCertCap = size_t{1} << 20;
// The integrity value covers the base64 text of the first 30 digest bytes.
constexpr size_t kComparedCharacters = 40;

bool readWhole(const std::string& path, std::vector<unsigned char>* bytes) {
    FilePtr file(fopen(path.c_str(), "rb"));
    if (!file) return false;
    unsigned char block[512];
    for (;;) {
        const size_t n = fread(block, 1, sizeof block, file.get());
        if (n > kRootCertCap - bytes->size()) return false;
        bytes->insert(bytes->end(), block, block + n);
        if (n < sizeof block) break;
    }
    return ferror(file.get()) == 0;
}

bool digestText(const std::vector<unsigned char>& bytes, std::string* text) {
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
    std::vector<unsigned char> bytes;
    std::string computed;
    if (!readWhole(path, &bytes) || !digestText(bytes, &computed)) {
        logAltered(label, path);
        return false;
    }
    computed.resize(kComparedCharacters);
    if (computed != kRootCertIntegrity) {
        logAltered(label, path);
        log::info(label, "Calcolato:%s", computed.c_str());
        return false;
    }
    if (!net::caBytesAsPem(bytes.data(), bytes.size(), caPem)) {
        log::info(label, "%s", "root.cer holds no certificate");
        return false;
    }
    return true;
}

}  // namespace halvard::remote
