// A large attached envelope signed by Tolm_SignBigDocument on a SoftHSM2
// card and read by the older getters, each in a process of its own (the
// bigfile tool) whose peak memory must stay below a quarter of the
// envelope: the signature verifies and the exported content is the input.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "signing_fixture.h"
#include "tool_run.h"

namespace signingtest {
namespace {

// 320 blocks of 1 MiB give a 320 MiB input.
constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kBlocks = 320;

// Two lowercase hex digits per byte, high nibble first.
std::string hex(const unsigned char* bytes, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// SHA-256 accumulated piece by piece, so a file is hashed without ever holding all of it.
class Digest {
public:
    Digest() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
    void add(const char* data, size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
    // Finalizes the context, so it is called once, after every add.
    std::string hexValue() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_.get(), md, &length);
        return hex(md, length);
    }

private:
    halvard::EvpMdCtxPtr ctx_;
};

// Bytes that do not repeat (xorshift), so no layer could shrink them.
std::string writeInput(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    Digest whole;
    // One reusable 1 MiB buffer of 64-bit words, refilled for each block, so memory stays at one
    // block while the file grows.
    std::vector<uint64_t> block(kBlock / sizeof(uint64_t));
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t b = 0; b < kBlocks; ++b) {
        for (uint64_t& word : block) {
            // One xorshift step per word, with shifts 13, 7 and 17.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const char* bytes = reinterpret_cast<const char*>(block.data());
        out.write(bytes, static_cast<std::streamsize>(kBlock));
        whole.add(bytes, kBlock);
    }
    out.close();
    // An empty digest reports a failed write, and the test asserts it is not empty.
    return out ? whole.hexValue() : "";
}

std::string fileDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Digest whole;
    std::vector<char> block(kBlock);
    // A final partial read sets failbit but still has a gcount above 0, so its bytes are hashed.
    // The loop ends on a read that returns nothing.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        whole.add(block.data(), static_cast<size_t>(in.gcount()));
    return whole.hexValue();
}

using LegacyGettersLargeTest = SigningTest;

// The card is started only around the signing. Each getter then runs in a separate bigfile process
// whose peak resident size is measured.
TEST_F(LegacyGettersLargeTest, AttachedEnvelopeReadInBoundedMemory) {
    start();
    const std::string input = dir.file("video.mkv");
    const std::string inputDigest = writeInput(input);
    ASSERT_FALSE(inputDigest.empty());
    const std::string envelope = dir.file("video.mkv.p7m");
    const CardKey& key = world.rsa2048;
    ASSERT_EQ(Tolm_SignBigDocument(key.slot.c_str(), "0", key.keyId.c_str(), input.c_str(), envelope.c_str(),
                                   key.token->pin.c_str(), 0, 1, nullptr, nullptr, nullptr),
              TOLM_OK);
    stop();
    // The input is deleted, so the exported content can only come from the envelope. Its digest
    // was kept beforehand.
    remove(input.c_str());
    const auto envelopeSize = std::filesystem::file_size(envelope);
    // An envelope larger than the 320 MiB input shows the content is attached.
    ASSERT_GT(envelopeSize, kBlocks * kBlock);
    // A quarter of the envelope in KiB: with at least 320 MiB of envelope, that is at least 81920
    // KiB.
    const long limitKib = static_cast<long>(envelopeSize / 4 / 1024);

    testkit::bigfile::ToolRun run = testkit::bigfile::runTool({"signverify", envelope, "0"});
    EXPECT_EQ(run.result, 0) << run.output;
    EXPECT_GT(run.peakKib, 0) << run.output;
    EXPECT_LT(run.peakKib, limitKib) << run.output;

    const std::string content = dir.file("content.mkv");
    run = testkit::bigfile::runTool({"export", envelope, content});
    EXPECT_EQ(run.result, 0) << run.output;
    EXPECT_GT(run.peakKib, 0) << run.output;
    EXPECT_LT(run.peakKib, limitKib) << run.output;
    // The exported file must hash to the same SHA-256 as the generated input.
    EXPECT_EQ(fileDigest(content), inputDigest);
    remove(content.c_str());
    remove(envelope.c_str());
}

}  // namespace
}  // namespace signingtest
