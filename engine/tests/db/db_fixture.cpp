/*
 * Builds a throwaway installation for the database tests: the constructor lays out an install root
 * with lib and db folders, a user folder and optionally its .Ostrova folder, writes token settings
 * naming no tokens, and points USERPROFILE at the user folder. start then initializes the engine
 * on that root, and stop or the destructor terminates it. Helpers list folder entries, DER-encode
 * certificates and CRLs for comparison, and build signed CRLs.
 */
#include "db_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "halvard.h"

namespace dbtest {

Installation::Installation(const Layout& layout) {
    root_ = dir_.file("install");
    user_ = dir_.file(layout.userFolderName);
    for (const std::string& folder : {root_, root_ + "/lib", root_ + "/db", user_})
        if (mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + folder);
    if (layout.ostrovaFolder && mkdir(ostrova().c_str(), 0700) != 0) throw std::runtime_error("mkdir .Ostrova");
    // No module: the start only fixes the settings copy and the paths.
    testkit::writeFile(root_ + "/lib/tolmtoken.ini", "[PKCS11]\r\nNumTokens=0\r\n");
    setenv("USERPROFILE", user_.c_str(), 1);
}

Installation::~Installation() {
    if (started_) Tolm_Terminate();
}

void Installation::start() {
    TOLM_SETTINGS settings;
    memset(&settings, 0, sizeof settings);
    // The root plus its terminating NUL must fit: settings are zeroed first and memcpy copies only
    // the characters. A failed assertion returns early with started_ still false, so the
    // destructor never terminates an engine that was not started.
    ASSERT_LT(root_.size(), sizeof settings.TolmRoot);
    memcpy(settings.TolmRoot, root_.c_str(), root_.size());
    ASSERT_EQ(Tolm_Initialize(0, 0, 0, &settings), TOLM_OK);
    started_ = true;
}

void Installation::stop() {
    Tolm_Terminate();
    // Clearing the flag keeps the destructor from terminating a second time.
    started_ = false;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
template <class T, int (*Encode)(const T*, unsigned char**)>
std::string encoded(const T* object) {
    unsigned char* bytes = nullptr;
    // A null object or a failed encoding yields an empty string; on success the encoder allocates
    // the buffer, freed once copied.
    int size = object != nullptr ? Encode(object, &bytes) : 0;
    std::string out(reinterpret_cast<char*>(bytes), size > 0 ? static_cast<size_t>(size) : 0);
    OPENSSL_free(bytes);
    return out;
}
}  // namespace

std::string der(X509* cert) { return encoded<X509, i2d_X509>(cert); }
std::string der(X509_CRL* crl) { return encoded<X509_CRL, i2d_X509_CRL>(crl); }

halvard::X509CrlPtr makeCrl(const testkit::Credential& issuer, time_t lastUpdate, const std::vector<long>& revoked) {
    halvard::X509CrlPtr crl(X509_CRL_new());
    // Version value 1 marks a v2 CRL.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.cert()));
    halvard::Asn1TimePtr last(ASN1_TIME_set(nullptr, lastUpdate));
    // nextUpdate is seven days (7 × 86400 seconds) after lastUpdate; each revoked entry takes
    // lastUpdate as its revocation date.
    halvard::Asn1TimePtr next(ASN1_TIME_set(nullptr, lastUpdate + 7 * 86400));
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    X509_CRL_set1_nextUpdate(crl.get(), next.get());
    for (long serial : revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        halvard::Asn1IntegerPtr number(ASN1_INTEGER_new());
        ASN1_INTEGER_set(number.get(), serial);
        X509_REVOKED_set_serialNumber(entry, number.get());
        X509_REVOKED_set_revocationDate(entry, last.get());
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    // Entries are ordered by serial before signing, since the signature covers the final order.
    X509_CRL_sort(crl.get());
    if (X509_CRL_sign(crl.get(), issuer.key(), EVP_sha256()) <= 0) throw std::runtime_error("X509_CRL_sign");
    return crl;
}

}  // namespace dbtest
