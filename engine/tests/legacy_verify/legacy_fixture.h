// Shared pieces of the older verification tests: the older settings and the
// ENGINE_ log for one test (cleared again after it), a test root and
// certificates under it, and a signed root database for the older lookup.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/ossl.h"
#include "pki_kit.h"
#include "rootdb_kit.h"
#include "temp_dir.h"

namespace legacytest {

constexpr time_t kDay = 86400;

class LegacyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A certificate under the test root (non-repudiation only, critical)
    // naming the given CRL and OCSP addresses ("" leaves the extension out),
    // with the given serial number (bytes; "" a random one).
    static testkit::Credential certWith(const std::string& crlUrl, const std::string& ocspUrl,
                                        const std::string& serial = "");
    static testkit::CertSpec leafSpec();

    // Writes a signed root database listing roots to "<dir>/ctx/root.db.p7m"
    // and points ENGINE_setContext and ENGINE_setDefaultDBPath
    // ("<dir>/copies/root.db") at it.
    void trustRoots(const std::vector<const testkit::Credential*>& roots);
    std::string contextPath() const { return dir_.file("ctx/root.db.p7m"); }
    std::string copiesFolder() const { return dir_.file("copies"); }

    // The ENGINE_ log so far.
    std::string log() const;

    static testkit::Credential* root_;
    testkit::TempDir dir_;
};

// Names in a folder, sorted.
std::vector<std::string> folderEntries(const std::string& path);
std::string der(X509* cert);
std::string der(X509_CRL* crl);

}  // namespace legacytest

#define SKIP_WITHOUT_TEST_ANCHOR() \
    if (!testkit::rootdb::testAnchorAvailable()) GTEST_SKIP() << "built with OSTROVA_ROOTDB_ANCHOR: no test signer"
