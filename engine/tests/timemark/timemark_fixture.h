// Shared pieces of the time-mark tests: one authority (root and TSA
// certificate) per process, an installation whose root database trusts
// chosen roots with the engine started on it, the two exports called with
// no transport settings, and the independent readers (openssl ts, cms).
#pragma once

#include <gtest/gtest.h>
#include <openssl/ts.h>

#include <string>
#include <vector>

#include "common/ossl.h"
#include "halvard.h"
#include "pki_kit.h"
#include "rootdb_kit.h"
#include "run_program.h"
#include "temp_dir.h"
#include "trusted_installation.h"

namespace tmtest {

using testkit::Credential;

struct Authority {
    Credential root;
    Credential tsa;
};
// Made once per process.
const Authority& authority();

using testkit::TrustedInstallation;

int getMark(const std::string& document, const std::string& out, const std::string& url, int selector = 1,
            const char* policy = nullptr, const char* user = nullptr, const char* password = nullptr);

// One call of Tolm_VerifyTimeMark into a record that starts as a fill
// pattern, so that its clearing shows.
struct Check {
    int result = 0;
    TOLM_TIMEMARK record{};
};
Check verify(const std::string& tsrPath, const std::string& documentPath);
// What a record holds when nothing could be checked.
TOLM_TIMEMARK emptyRecord();
bool sameRecord(const TOLM_TIMEMARK& a, const TOLM_TIMEMARK& b);

// `openssl ts -verify` of the response against the document, trusting root.
testkit::ProgramResult opensslVerify(const std::string& tsrPath, const std::string& documentPath,
                                     const std::string& rootPemPath, const std::string& tsaPemPath);

halvard::TsRespPtr parseResponse(const std::string& der);
std::string tokenDer(TS_RESP* response);
std::string tstInfoDer(TS_RESP* response);
std::string genTimeOf(TS_RESP* response);
// A bare token: the TSTInfo signed with `openssl cms -sign -econtent_type
// id-smime-ct-TSTInfo` by signer, with extra certificates when given.
std::string cmsToken(const testkit::TempDir& dir, const std::string& tstInfo, const Credential& signer,
                     const std::vector<const Credential*>& extra = {}, const std::vector<std::string>& options = {});

std::string hexDigest(const std::string& bytes, const EVP_MD* md);
std::string base64Lines(const std::string& bytes, size_t lineLength, const std::string& lineEnd = "\n");

// The response an authority sends for a request made by `openssl ts -query`
// (posted without the library).
std::string askAuthority(const testkit::TempDir& dir, int port, const std::string& document,
                         const std::string& digestOption = "-sha256");

// The names in a folder, "." and ".." left out.
std::vector<std::string> folderEntries(const std::string& path);

// A document to mark and the place of its mark, online; a failed transfer
// takes the library offline, so TearDown puts it back.
class MarkRequestTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string doc() const { return dir_.file("doc.txt"); }
    std::string out() const { return dir_.file("marks/doc.tsr"); }
    void makeOutFolder() const;
    // What the "marks" folder holds.
    std::vector<std::string> marks() const { return folderEntries(dir_.file("marks")); }

    testkit::TempDir dir_;
};

}  // namespace tmtest

// A build with a real root database anchor has no test signer: the tests
// that need a trusted root skip.
#define TIMEMARK_NEEDS_TEST_ANCHOR() \
    if (!testkit::rootdb::testAnchorAvailable()) GTEST_SKIP() << "built with OSTROVA_ROOTDB_ANCHOR: no test signer"
