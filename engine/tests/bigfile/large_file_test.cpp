// A file of more than 4 GiB signed attached and detached on a SoftHSM2 card,
// the attached envelope re-signed, and verified back, each operation in a process of its own (the bigfile
// tool) whose peak memory must stay far below the file. The files live
// under the build tree on the real disk, are checked by digest and removed
// as soon as they served. Label "large": it needs about 8.5 GiB free and
// minutes, and skips itself when the disk has less room.
#include <openssl/evp.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ber_kit.h"
#include "cms_kit.h"
#include "engine_fixture.h"
#include "run_program.h"
#include "scoped_env.h"
#include "softhsm.h"
#include "tool_run.h"

namespace {

constexpr uint64_t kSize = (4ull << 30) + (1 << 20) + 123;  // past every 32-bit offset
constexpr long kPeakLimitKib = 32 * 1024;

using testkit::bigfile::runTool;
using testkit::bigfile::ToolRun;

std::string hex(const unsigned char* bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string fileDigest(const std::string& path, uint64_t* size) {
    halvard::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    *size = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(in.gcount()));
        *size += static_cast<uint64_t>(in.gcount());
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &length);
    return hex(md, length);
}

// Incompressible bytes, every MiB different; their digest.
std::string writeInput(const std::string& path, uint64_t size = kSize) {
    std::string block = bigtest::sampleBytes(1 << 20);
    halvard::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) return "";
    for (uint64_t done = 0, index = 0; done < size; ++index) {
        memcpy(block.data(), &index, sizeof index);
        const size_t take = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        if (fwrite(block.data(), 1, take, out) != take) break;
        EVP_DigestUpdate(ctx.get(), block.data(), take);
        done += take;
    }
    if (fclose(out) != 0) return "";
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &length);
    return hex(md, length);
}

// The envelope verified by the tool, in bounded memory, into content, which
// must be the input again; both files are removed.
void expectVerifiedBack(const std::string& envelope, const std::string& content, const std::string& inputDigest,
                        uint64_t size, int signers = 1) {
    const ToolRun run = runTool({"verify", envelope, content, std::to_string(time(nullptr))});
    remove(envelope.c_str());
    EXPECT_EQ(run.result, signers) << run.output;
    EXPECT_EQ(run.signature, 1) << run.output;
    EXPECT_EQ(run.good, signers) << run.output;
    EXPECT_LT(run.peakKib, kPeakLimitKib) << run.output;
    uint64_t extracted = 0;
    EXPECT_EQ(fileDigest(content, &extracted), inputDigest);
    EXPECT_EQ(extracted, size);
    remove(content.c_str());
}

class WorkFolder {
public:
    WorkFolder() {
        std::filesystem::create_directories(OSTROVA_LARGE_DIR);
        std::string pattern = std::string(OSTROVA_LARGE_DIR) + "/run-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(LargeFile, MoreThanFourGiBSignedReSignedAndVerifiedBackInBoundedMemory) {
    WorkFolder work;
    ASSERT_FALSE(work.path().empty());
    struct statvfs disk {};
    ASSERT_EQ(statvfs(work.path().c_str(), &disk), 0);
    const uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (room < 2 * kSize + (512ull << 20))
        GTEST_SKIP() << "needs " << (2 * kSize >> 20) << " MiB free under the build tree";

    testkit::pkcs11::SoftHsm hsm;
    testkit::pkcs11::Token card{"Grande", "12345678", "87654321"};
    hsm.createToken(card);
    const testkit::Credential root = testkit::makeRoot("Ostrova Test Large CA");
    testkit::cms::addCardIdentity(hsm, card, "01", root, testkit::signerSpec("Anna", "Grandi", "GRNNNA80A41H501X"));
    const std::string slot = std::to_string(hsm.slotOf(card.label));
    const std::string installation = work.file("root");
    testkit::pkcs11::writeTokenList(installation, {{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    testkit::ScopedEnv userFolder("USERPROFILE", work.path().c_str());

    const std::string input = work.file("disk.img");
    const std::string inputDigest = writeInput(input);
    ASSERT_FALSE(inputDigest.empty()) << "could not write the input";
    auto sign = [&](const std::string& output, const char* mode) {
        return runTool({"sign", installation, slot, "0", "01", card.pin, input, output, mode, "1"});
    };

    // Detached first, checked by openssl against the file itself.
    const std::string detached = work.file("detached.p7m");
    ToolRun run = sign(detached, "detached");
    ASSERT_EQ(run.result, TOLM_OK) << run.output;
    EXPECT_LT(run.peakKib, kPeakLimitKib) << run.output;
    auto checked = testkit::runProgram({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", detached,
                                        "-content", input, "-noverify", "-out", "/dev/null"});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    remove(detached.c_str());

    const std::string attached = work.file("disk.img.p7m");
    run = sign(attached, "attached");
    ASSERT_EQ(run.result, TOLM_OK) << run.output;
    EXPECT_LT(run.peakKib, kPeakLimitKib) << run.output;
    remove(input.c_str());
    EXPECT_GT(std::filesystem::file_size(attached), kSize);

    // A parallel signer spliced in: the content copied and digested from
    // the file, never held.
    const std::string resigned = work.file("disk.img.2.p7m");
    run = runTool({"resign", installation, slot, "0", "01", card.pin, attached, resigned, "1"});
    ASSERT_EQ(run.result, TOLM_OK) << run.output;
    EXPECT_LT(run.peakKib, kPeakLimitKib) << run.output;
    remove(attached.c_str());

    expectVerifiedBack(resigned, work.file("content.img"), inputDigest, kSize, 2);
}

// A form only CMS reads (a signer named by key identifier), streamed by
// openssl cms as BER with indefinite lengths and constructed content.
TEST(LargeFile, CmsOnlyEnvelopeOfOneGiBVerifiedInBoundedMemory) {
    constexpr uint64_t kCmsSize = 1ull << 30;
    WorkFolder work;
    ASSERT_FALSE(work.path().empty());
    struct statvfs disk {};
    ASSERT_EQ(statvfs(work.path().c_str(), &disk), 0);
    const uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    if (room < 3 * kCmsSize + (512ull << 20))
        GTEST_SKIP() << "needs " << (3 * kCmsSize >> 20) << " MiB free under the build tree";

    const testkit::Credential root = testkit::makeRoot("Ostrova Test Large CA");
    const testkit::Credential signer = root.issue(testkit::signerSpec("Carla", "Chiave", "CHVCRL80A41H501X"));
    signer.writeCertPem(work.file("signer.pem"));
    signer.writeKeyPem(work.file("signer.key"));
    const std::string input = work.file("cms.img");
    const std::string inputDigest = writeInput(input, kCmsSize);
    ASSERT_FALSE(inputDigest.empty()) << "could not write the input";
    const std::string envelope = work.file("cms.img.p7m");
    auto signedRun =
        testkit::runProgram({"openssl", "cms", "-sign", "-binary", "-stream", "-keyid", "-outform", "DER", "-in", input,
                             "-signer", work.file("signer.pem"), "-inkey", work.file("signer.key"), "-out", envelope});
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.output;
    remove(input.c_str());

    expectVerifiedBack(envelope, work.file("content.img"), inputDigest, kCmsSize);
}

}  // namespace
