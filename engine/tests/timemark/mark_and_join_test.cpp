// The whole road: a signed envelope is time-marked by the loopback
// authority, the mark checks out with Tolm_VerifyTimeMark and `openssl ts
// -verify`, envelope and mark join into an ".m7m" and split back unchanged.
#include <gtest/gtest.h>

#include <cstring>

#include "m7m/m7m.h"
#include "envelope_kit.h"
#include "halvard.h"
#include "timemark_fixture.h"
#include "tsa_server.h"

namespace {

using testkit::readFile;
using testkit::writeFile;

// Skips when no test anchor exists, because the library's check must reach the test root through
// the trusted installation.
TEST(MarkAndJoin, EnvelopeMarkedJoinedAndSplitBack) {
    TIMEMARK_NEEDS_TEST_ANCHOR();
    const auto& authority = tmtest::authority();
    tmtest::TrustedInstallation installation({&authority.root});
    testkit::TsaServer server(authority.tsa);
    testkit::TempDir dir;
    // The two PEM files serve only the independent `openssl ts -verify` below.
    authority.root.writeCertPem(dir.file("root.pem"));
    authority.tsa.writeCertPem(dir.file("tsa.pem"));

    // The signer is issued by the same root that anchors the authority. The content carries CRLF
    // and a line starting with "--", which must survive the join and the split as bytes.
    const testkit::Credential signer = authority.root.issue(testkit::signerSpec("Anna", "Rossi", "RSEOUP53Q59I884Z"));
    testkit::envelope::EnvelopeSpec spec;
    spec.content = "contract text\r\n--BrenvikorSPA2008\r\n";
    spec.signers = {&signer};
    const auto envelope = testkit::envelope::makeEnvelope(spec);
    const std::string p7m = dir.file("contract.txt.p7m");
    writeFile(p7m, testkit::envelope::der(envelope.get()));

    const std::string tsr = dir.file("contract.txt.p7m.tsr");
    ASSERT_EQ(tmtest::getMark(p7m, tsr, server.url()), TOLM_OK);
    const auto check = tmtest::verify(tsr, p7m);
    ASSERT_EQ(check.result, TOLM_OK);
    EXPECT_EQ(check.record.TokenSignatureOk, 1);
    EXPECT_EQ(check.record.ImprintOk, 1);
    EXPECT_EQ(check.record.TsaCert.CertRootOk, 1);
    const auto independent = tmtest::opensslVerify(tsr, p7m, dir.file("root.pem"), dir.file("tsa.pem"));
    EXPECT_EQ(independent.exitCode, 0) << independent.output;

    const std::string m7m = dir.file("contract.txt.m7m");
    // M7M_union returns 0 on success, joining the envelope and the mark under their file names.
    ASSERT_EQ(M7M_union(p7m.c_str(), tsr.c_str(), m7m.c_str()), 0);
    const auto parsed = halvard::m7m::m7mParse(m7m.c_str(), true);
    ASSERT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.envelopeName, "contract.txt.p7m");
    EXPECT_EQ(parsed.timeMarkName, "contract.txt.p7m.tsr");
    // The envelope part's digest by the mark's own algorithm is its imprint.
    ASSERT_EQ(parsed.digestLength, 32u);
    // 32 bytes is the SHA-256 length, the mark's algorithm under the default selector 1, computed
    // over the whole .p7m file.
    unsigned char expected[32];
    const std::string bytes = readFile(p7m);
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), expected);
    EXPECT_EQ(memcmp(parsed.digest, expected, 32), 0);

    const std::string splitP7m = dir.file("split.p7m");
    const std::string splitTsr = dir.file("split.tsr");
    // The split parts must equal the original files byte for byte.
    ASSERT_EQ(M7M_divide(m7m.c_str(), splitP7m.c_str(), splitTsr.c_str()), 0);
    EXPECT_TRUE(readFile(splitP7m) == readFile(p7m));
    EXPECT_TRUE(readFile(splitTsr) == readFile(tsr));
    const auto again = tmtest::verify(splitTsr, splitP7m);
    // Checking the split parts must give a record identical in every byte to the first check.
    EXPECT_TRUE(tmtest::sameRecord(again.record, check.record));
}

}  // namespace
