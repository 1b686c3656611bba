// Content extraction of streamed envelopes through Tolm_VerifyDocument, the
// content read, digested and written by three parties over a few blocks of
// a megabyte: parallel signers with their own digest algorithms all checked
// from the one pass, a content file that cannot be written whole (a full
// disk) not left behind as if it were the content while the checks still
// run, and a read that fails mid-way failing the extraction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "ber_kit.h"
#include "envelope/content_extract.h"
#include "envelope/envelope_loader.h"
#include "halvard.h"
#include "pki_kit.h"
#include "process_threads.h"
#include "run_program.h"
#include "temp_dir.h"
#include "write_limit.h"

namespace {

using namespace bigtest;

int verify(const std::string& envelope, const std::string& content, std::vector<TOLM_SIGNER>* records) {
    records->assign(4, TOLM_SIGNER{});
    return Tolm_VerifyDocument(nullptr, envelope.c_str(), content.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 4, 1700000000, records->data());
}

// The process back to threads threads: a joined thread may still be listed
// for a moment after its join returned.
bool threadsBackTo(size_t threads) {
    for (int i = 0; i < 200 && testkit::threadCount() != threads; ++i) usleep(10 * 1000);
    return testkit::threadCount() == threads;
}

// More blocks than the copy has buffers, the last one short.
const size_t kContentSize = 5 * 1024 * 1024 + 4321;

// A detached CMS signature of content by every signer, each with its own
// digest algorithm, taken apart like detachedSignature's.
SignedParts parallelSignature(const std::vector<const testkit::Credential*>& signers,
                              const std::vector<const EVP_MD*>& digests, const std::string& content) {
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    halvard::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags | CMS_PARTIAL);
    if (cms == nullptr) throw std::runtime_error("CMS_sign failed");
    for (size_t i = 0; i < signers.size(); ++i)
        if (CMS_add1_signer(cms, signers[i]->cert(), signers[i]->key(), digests[i], flags) == nullptr)
            throw std::runtime_error("CMS_add1_signer failed");
    unsigned char* der = nullptr;
    const int n = CMS_final(cms, in.get(), nullptr, flags) == 1 ? i2d_CMS_ContentInfo(cms, &der) : 0;
    CMS_ContentInfo_free(cms);
    if (n <= 0) throw std::runtime_error("CMS_final failed");
    const std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    const std::vector<std::string> top = testkit::der::children(bytes);
    const std::vector<std::string> signedData = testkit::der::children(testkit::der::children(top.at(1)).at(0));
    SignedParts parts;
    parts.version = signedData.at(0);
    parts.algorithms = signedData.at(1);
    for (size_t i = 3; i < signedData.size(); ++i) parts.afterContent += signedData[i];
    return parts;
}

TEST(Extraction, ParallelSignersWithTheirOwnDigestsAreCheckedFromOnePass) {
    testkit::TempDir dir;
    const testkit::Credential root = testkit::makeRoot("Radice Estrazione");
    const testkit::Credential anna = root.issue(testkit::signerSpec("Anna", "Neri", "TINIT-NRENNA80A41H501X"));
    const testkit::Credential bruno = root.issue(testkit::signerSpec("Bruno", "Rossi", "TINIT-RSSBRN80A01H501X"));
    const testkit::Credential carla = root.issue(testkit::signerSpec("Carla", "Verdi", "TINIT-VRDCRL80A41H501X"));
    const testkit::Credential dario = root.issue(testkit::signerSpec("Dario", "Bianchi", "TINIT-BNCDRA80A01H501X"));
    const std::string content = sampleBytes(kContentSize);
    const SignedParts parts = parallelSignature({&anna, &bruno, &carla, &dario},
                                                {EVP_sha256(), EVP_sha384(), EVP_sha3_256(), EVP_sha512()}, content);
    const std::string envelopePath = dir.file("parallel.p7m");
    const std::string contentPath = dir.file("content.bin");
    struct Case {
        const char* name;
        bool indefinite;
        size_t changed;  // content byte flipped; npos: none
    };
    const Case cases[] = {
        {"DER", false, std::string::npos},
        {"indefinite pieces", true, std::string::npos},
        {"a byte changed in the last block", false, kContentSize - 7},
        {"the first byte changed", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string carried = content;
        if (c.changed != std::string::npos) carried[c.changed] ^= 0x20;
        testkit::writeFile(envelopePath,
                           envelope(parts, def(0xA0, pieces(carried, 65536, c.indefinite)), c.indefinite));
        const size_t threads = testkit::threadCount();
        std::vector<TOLM_SIGNER> records;
        ASSERT_EQ(verify(envelopePath, contentPath, &records), 4);
        EXPECT_TRUE(threadsBackTo(threads));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(records[static_cast<size_t>(i)].SignatureOk, c.changed == std::string::npos ? 1 : 0) << i;
        EXPECT_TRUE(testkit::readFile(contentPath) == carried);
        if (c.changed != std::string::npos) continue;
        // openssl's reading of the same envelope: every signer, the same bytes.
        const std::string theirs = dir.file("openssl.bin");
        const testkit::ProgramResult checked =
            testkit::runProgram({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in",
                                 envelopePath, "-out", theirs});
        ASSERT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_TRUE(testkit::readFile(theirs) == carried);
    }
}

TEST(Extraction, FullDiskLeavesNoPartOfTheContent) {
    testkit::TempDir dir;
    const testkit::Credential root = testkit::makeRoot("Radice Estrazione");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Anna", "Neri", "TINIT-NRENNA80A41H501X"));
    const std::string content = sampleBytes(kContentSize);
    const std::string envelopePath = dir.file("big.p7m");
    const std::string contentPath = dir.file("content.bin");
    // Where the disk fills: inside the first block, mid-way, at the last byte.
    const rlim_t limits[] = {1024 * 1024 - 1, kContentSize / 2, kContentSize - 1};
    for (const bool indefinite : {false, true}) {
        testkit::writeFile(envelopePath, envelope(detachedSignature(signer, content),
                                                  def(0xA0, pieces(content, 65536, indefinite)), indefinite));
        for (const rlim_t full : limits) {
            SCOPED_TRACE(std::to_string(indefinite) + " " + std::to_string(full));
            testkit::writeFile(contentPath, "older content");
            const size_t threads = testkit::threadCount();
            std::vector<TOLM_SIGNER> records;
            {
                signingtest::WriteLimit limit(full);
                EXPECT_EQ(verify(envelopePath, contentPath, &records), 1);
            }
            EXPECT_TRUE(threadsBackTo(threads));
            EXPECT_EQ(records[0].SignatureOk, 1);
            EXPECT_FALSE(testkit::fileExists(contentPath));
        }

        // With room on the disk, the same call writes it whole.
        std::vector<TOLM_SIGNER> records;
        EXPECT_EQ(verify(envelopePath, contentPath, &records), 1);
        EXPECT_TRUE(testkit::readFile(contentPath) == content);
        remove(contentPath.c_str());
    }
}

// The envelope cut short after it was read (the content is no longer the
// one scanned): the pass fails, whatever it wrote and digested so far.
TEST(Extraction, AReadFailingMidWayFailsTheExtraction) {
    testkit::TempDir dir;
    const testkit::Credential root = testkit::makeRoot("Radice Estrazione");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Anna", "Neri", "TINIT-NRENNA80A41H501X"));
    const std::string content = sampleBytes(kContentSize);
    const std::string envelopePath = dir.file("big.p7m");
    const std::string bytes =
        envelope(detachedSignature(signer, content), def(0xA0, pieces(content, 65536, true)), true);
    // Cut inside the first block, mid-way, before the last piece's end.
    const size_t cuts[] = {100 * 1024, bytes.size() / 2, bytes.find(content.substr(kContentSize - 100)) + 50};
    for (const size_t cut : cuts) {
        SCOPED_TRACE(cut);
        testkit::writeFile(envelopePath, bytes);
        halvard::envelope::FileIdentity identity;
        halvard::envelope::LoadedEnvelope loaded = halvard::envelope::loadEnvelope(envelopePath.c_str(), &identity);
        ASSERT_TRUE(loaded);
        halvard::BioPtr stream = loaded.contentStream();
        ASSERT_TRUE(stream);
        ASSERT_EQ(truncate(envelopePath.c_str(), static_cast<off_t>(cut)), 0);
        const int out = open(dir.file("content.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        const size_t threads = testkit::threadCount();
        bool written = false;
        EXPECT_FALSE(halvard::envelope::extractContent(stream.get(), out, &written));
        EXPECT_TRUE(threadsBackTo(threads));
        close(out);
    }
}

}  // namespace
