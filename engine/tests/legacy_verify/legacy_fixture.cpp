/*
 * Test fixture for the older verification tests. Each test gets its own log file at debug level 3
 * and its own CRL cache in a temporary folder, and each old setter is cleared again after the
 * test. One root credential is shared by the whole suite and issues every leaf through certWith.
 * trustRoots writes a signed root database under the test folder and points the context and
 * default database path at it. folderEntries and the der overloads give tests values they can
 * compare directly.
 */
#include "legacy_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "halvard.h"

namespace legacytest {

testkit::Credential* LegacyTest::root_ = nullptr;

// The root is made once per suite, so every test and the static certWith share one issuer;
// certWith must not run before this.
void LegacyTest::SetUpTestSuite() { root_ = new testkit::Credential(testkit::makeRoot("Ostrova Legacy CA")); }

void LegacyTest::TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
}

// The appender goes first so that the messages at debug level 3 reach the file that log() reads.
void LegacyTest::SetUp() {
    ENGINE_setAppender(dir_.file("engine.log").c_str());
    ENGINE_setDebugMode(3);
    ENGINE_setCRLCache(dir_.file("legacy-crl.db").c_str());
}

// Every old setter goes back to null so that paths, proxy settings and logging never leak into the
// next test. The appender is cleared last, after debug mode is switched off.
void LegacyTest::TearDown() {
    ENGINE_setContext(nullptr);
    ENGINE_setDefaultDBPath(nullptr);
    ENGINE_setCRLCache(nullptr);
    ENGINE_setProxy(nullptr);
    ENGINE_setProxyUser(nullptr);
    ENGINE_setProxyPassword(nullptr);
    ENGINE_setDebugMode(0);
    ENGINE_setAppender(nullptr);
}

testkit::CertSpec LegacyTest::leafSpec() {
    testkit::CertSpec spec;
    // Only the country is forced to PrintableString; the other attributes keep the kit's default
    // string type.
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", "Legacy Subject"}};
    spec.keyUsage = testkit::kNonRepudiation;
    return spec;
}

testkit::Credential LegacyTest::certWith(const std::string& crlUrl, const std::string& ocspUrl,
                                         const std::string& serial) {
    testkit::CertSpec spec = leafSpec();
    spec.serial = serial;
    // An empty address leaves the extension out entirely rather than listing an empty URL.
    if (!crlUrl.empty()) spec.crlUrls = {crlUrl};
    if (!ocspUrl.empty()) spec.ocspUrls = {ocspUrl};
    return root_->issue(spec);
}

void LegacyTest::trustRoots(const std::vector<const testkit::Credential*>& roots) {
    // Both folders must exist first: the writer puts the envelope at ctx/root.db.p7m, and lookups
    // fail when the default path's folder is missing. A repeated call has mkdir fail on the
    // existing folders, which is ignored.
    mkdir(dir_.file("ctx").c_str(), 0700);
    mkdir(copiesFolder().c_str(), 0700);
    testkit::rootdb::Database db;
    for (const testkit::Credential* c : roots) db.rows.push_back(testkit::rootdb::rowFor(c->cert()));
    testkit::rootdb::writeSignedRootDb(contextPath(), db);
    ENGINE_setContext(contextPath().c_str());
    ENGINE_setDefaultDBPath((copiesFolder() + "/root.db").c_str());
}

std::string LegacyTest::log() const { return testkit::readFile(dir_.file("engine.log")); }

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    // A folder that cannot be opened yields an empty list, so a missing copies folder also
    // compares equal to {}.
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // Sorting makes the result independent of readdir order, so tests can compare it with a fixed
    // vector.
    std::sort(names.begin(), names.end());
    return names;
}

std::string der(X509* cert) {
    unsigned char* bytes = nullptr;
    // A null certificate or a failed encoding gives length 0 or below, which becomes an empty
    // string; bytes stays null and OPENSSL_free accepts that.
    const int length = cert != nullptr ? i2d_X509(cert, &bytes) : 0;
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(bytes);
    return out;
}

std::string der(X509_CRL* crl) {
    unsigned char* bytes = nullptr;
    const int length = crl != nullptr ? i2d_X509_CRL(crl, &bytes) : 0;
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(bytes);
    return out;
}

}  // namespace legacytest
