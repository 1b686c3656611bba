// Content extraction of streamed envelopes through Tolm_VerifyDocument: a
// content file that cannot be written whole (a full disk) is not left behind
// as if it were the content, and the checks still run.
#include <gtest/gtest.h>

#include <vector>

#include "ber_kit.h"
#include "halvard.h"
#include "pki_kit.h"
#include "temp_dir.h"
#include "write_limit.h"

namespace {

using namespace bigtest;

int verify(const std::string& envelope, const std::string& content, std::vector<TOLM_SIGNER>* records) {
    records->assign(4, TOLM_SIGNER{});
    return Tolm_VerifyDocument(nullptr, envelope.c_str(), content.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 4, 1700000000, records->data());
}

TEST(Extraction, FullDiskLeavesNoPartOfTheContent) {
    testkit::TempDir dir;
    const testkit::Credential root = testkit::makeRoot("Radice Estrazione");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Anna", "Neri", "TINIT-NRENNA80A41H501X"));
    const std::string content(3 * 1024 * 1024, 'c');
    const std::string envelopePath = dir.file("big.p7m");
    for (const bool indefinite : {false, true}) {
        SCOPED_TRACE(indefinite);
        testkit::writeFile(envelopePath, envelope(detachedSignature(signer, content),
                                                  def(0xA0, pieces(content, 65536, indefinite)), indefinite));
        const std::string contentPath = dir.file("content.bin");
        std::vector<TOLM_SIGNER> records;
        {
            signingtest::WriteLimit limit(1024 * 1024);
            EXPECT_EQ(verify(envelopePath, contentPath, &records), 1);
        }
        EXPECT_EQ(records[0].SignatureOk, 1);
        EXPECT_FALSE(testkit::fileExists(contentPath));

        // With room on the disk, the same call writes it whole.
        EXPECT_EQ(verify(envelopePath, contentPath, &records), 1);
        EXPECT_TRUE(testkit::readFile(contentPath) == content);
        remove(contentPath.c_str());
    }
}

}  // namespace
