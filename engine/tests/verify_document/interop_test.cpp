// Envelopes written by other producers (tests/data/interop, see its README):
// the per-signer signature result must match the README's CMS column,
// and since their roots are in no database of ours, no root is trusted.
// The extracted content is the one asn1crypto reads out of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvard.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

struct Case {
    const char* file;
    int result;                    // records, or TOLM_FAIL: unreadable
    std::vector<int> signatureOk;  // per record, in record order
    std::vector<int> topLevel;
    std::vector<int> certFound = {};  // per record; empty: all 1
};

// From the README: signers, counter-signatures and the CMS verdict.
// Counter-signatures are checked by neither reference; the one of
// cades-double-signing-time is sound (its message digest is the SHA-256 of
// its signer's signature value, checked with openssl asn1parse and dgst).
const Case kCases[] = {
    {"Signature-C-BES-4.p7m", 1, {1}, {1}},
    {"Signature-CBp-B-1.p7m", 1, {1}, {1}},
    {"Signature-C-HU_MIC-1.p7m", 1, {1}, {1}},
    {"CAdES-BpB-att-SHA3_256-SHA256withRSA.p7m", 1, {1}, {1}},
    {"FD1-FD2-FEA.pdf.p7m", 3, {1, 1, 1}, {1, 1, 1}},
    {"cades-double-signing-time.p7m", 2, {1, 1}, {1, 0}},
    {"cades-broken-sig-tst.p7m", 1, {0}, {1}},
    // Signer and counter-signer named by subject key identifier.
    {"counterSig.p7m", 2, {1, 1}, {1, 0}},
    {"cms-no-sign-cert.p7m", 1, {0}, {1}, {0}},
    {"malformed-cades.p7m", TOLM_FAIL, {}, {}},
};

TEST(InteropEnvelopes, SignatureResultsMatchTheReference) {
    testkit::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(OSTROVA_INTEROP_DIR) + "/" + c.file;
        ASSERT_TRUE(testkit::fileExists(path));
        const std::string content = dir.file(std::string(c.file) + ".content");
        std::vector<TOLM_SIGNER> records(50);
        // A date inside the sample certificates' validity; no time server.
        const int64_t date = 1527081509;  // 2018-05-23 13:18:29 UTC
        const int result = Tolm_VerifyDocument(nullptr, path.c_str(), content.c_str(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, 50, date, records.data());
        ASSERT_EQ(result, c.result);
        for (int i = 0; i < result; ++i) {
            SCOPED_TRACE(i);
            const TOLM_SIGNER& r = records[static_cast<size_t>(i)];
            EXPECT_EQ(r.SignatureOk, c.signatureOk[static_cast<size_t>(i)]);
            EXPECT_EQ(r.TopLevel, c.topLevel[static_cast<size_t>(i)]);
            const int found = c.certFound.empty() ? 1 : c.certFound[static_cast<size_t>(i)];
            EXPECT_EQ(r.CertFound, found);
            EXPECT_EQ(r.SignerCert.CertRootOk, 0);
            EXPECT_EQ(r.SignerCert.CertSignOk, 0);
            if (found == 0) continue;
            EXPECT_EQ(r.SignerCert.CrlStatus, TOLM_CRL_NOT_CHECKED);
            EXPECT_EQ(r.SignerCert.OcspStatus, TOLM_OCSP_NOT_CHECKED);
            EXPECT_NE(r.SignerCert.CommonName[0], '\0');
        }
        if (result > 0) {
            EXPECT_FALSE(testkit::readFile(content).empty());
            // An independent decoder's content, signatures aside (openssl
            // cms wants the signer's certificate even then).
            const testkit::ProgramResult read = testkit::runProgram(
                {OSTROVA_PYTHON3, "-c",
                 "import sys\nfrom asn1crypto import cms\n"
                 "info = cms.ContentInfo.load(open(sys.argv[1], 'rb').read())\n"
                 "open(sys.argv[2], 'wb').write(info['content']['encap_content_info']['content'].native)\n",
                 path, dir.file("theirs.bin")});
            ASSERT_EQ(read.exitCode, 0) << read.output;
            EXPECT_TRUE(testkit::readFile(dir.file("theirs.bin")) == testkit::readFile(content));
        }
    }
}

}  // namespace
