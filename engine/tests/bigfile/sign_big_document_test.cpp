// Tolm_SignBigDocument with SoftHSM2 cards: attached BER and detached DER
// output checked by openssl cms and by our verifier, the attributes, the
// order of the first checks, paths, failed writes, failed reads and a card
// that fails at the end of the stream.
#include <openssl/objects.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ber_kit.h"
#include "envelope/envelope_loader.h"
#include "envelope/sign_document.h"
#include "envelope_kit.h"
#include "faulty_fs.h"
#include "faulty_fs_bytes.h"
#include "process_threads.h"
#include "signing_fixture.h"
#include "write_limit.h"

namespace signingtest {
namespace {

constexpr int kAttached = 0;
constexpr int kDetached = 1;

using bigtest::sampleBytes;

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> signedAttributeTypes(PKCS7_SIGNER_INFO* info) {
    std::vector<std::string> types;
    for (int i = 0; i < X509at_get_attr_count(info->auth_attr); ++i) {
        char text[80];
        OBJ_obj2txt(text, sizeof text, X509_ATTRIBUTE_get0_object(X509at_get_attr(info->auth_attr, i)), 1);
        types.push_back(text);
    }
    std::sort(types.begin(), types.end());
    return types;
}

// What the crypto library's streaming encoder writes for content fed to it
// in pieces of 64 KiB, all through its own chain in one thread (digest, then
// BER writer): the envelope our attached signing wrote before it copied and
// hashed the content side by side. The signing time is the given one; the
// card's RSA PKCS#1 v1.5 signature is the same for the same attributes.
std::string streamingEncoderOutput(const halvard::envelope::Signer& signer, const std::string& content,
                                   const ASN1_TYPE* signingTime) {
    halvard::PKCS7Ptr envelope = halvard::envelope::newSignedEnvelope(signer);
    if (envelope == nullptr) return "";
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(envelope.get()), 0);
    if (PKCS7_add_signed_attribute(info, NID_pkcs9_signingTime, signingTime->type,
                                   ASN1_STRING_dup(signingTime->value.asn1_string)) != 1)
        return "";
    halvard::BioPtr out(BIO_new(BIO_s_mem()));
    if (content.empty()) {
        // The encoder writes nothing for empty content: DER in memory.
        halvard::BioPtr stream(PKCS7_dataInit(envelope.get(), nullptr));
        if (stream == nullptr || PKCS7_dataFinal(envelope.get(), stream.get()) != 1 ||
            i2d_PKCS7_bio(out.get(), envelope.get()) != 1)
            return "";
    } else {
        BIO* chain = BIO_new_NDEF(out.get(), reinterpret_cast<ASN1_VALUE*>(envelope.get()), ASN1_ITEM_rptr(PKCS7));
        bool written = chain != nullptr;
        for (size_t done = 0; written && done < content.size(); done += 65536) {
            const int piece = static_cast<int>(std::min<size_t>(65536, content.size() - done));
            written = BIO_write(chain, content.data() + done, piece) == piece;
        }
        written = written && BIO_flush(chain) == 1;
        while (chain != nullptr && chain != out.get()) {
            BIO* next = BIO_pop(chain);
            BIO_free(chain);
            chain = next;
        }
        if (!written) return "";
    }
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out.get(), &bytes);
    return std::string(bytes, static_cast<size_t>(size));
}

class SignBigDocumentTest : public SigningTest {
protected:
    int signBig(const Call& call, int detached) const {
        const CardKey& key = *call.key;
        const std::string pin = call.pin ? *call.pin : key.token->pin;
        return Tolm_SignBigDocument(key.slot.c_str(), call.tokenIndex.c_str(), key.keyId.c_str(), call.input.c_str(),
                                    call.output.c_str(), pin.c_str(), detached, call.digest, nullptr, nullptr, nullptr);
    }

    // The card key and certificate the export signs with, found the way it
    // finds them.
    static halvard::envelope::Signer cardSigner(const CardKey& key, int digest) {
        halvard::token::CardSource card;
        card.address = halvard::token::cardAddressOf(key.slot.c_str(), "0");
        card.keyId = key.keyId;
        card.pin = halvard::Secret(key.token->pin.c_str());
        halvard::envelope::SigningRequest request;
        request.key = card;
        request.digestSelector = digest;
        halvard::envelope::Signer signer;
        EXPECT_EQ(halvard::envelope::startSigning(request, halvard::envelope::CheckOrder::LoginFirst, &signer),
                  TOLM_OK);
        return signer;
    }

    // An attached envelope that openssl cms -verify and our verifier accept,
    // both extracting content.
    void expectVerifiedWithContent(const std::string& envelope, int digest, const std::string& content) const {
        const std::string extracted = dir.file("extracted");
        auto checked = opensslVerify(envelope, digest == 1, extracted);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_TRUE(testkit::readFile(extracted) == content);
        Verified ours = verifyDocument(envelope);
        ASSERT_EQ(ours.result, 1);
        EXPECT_EQ(ours.records[0].SignatureOk, 1);
        EXPECT_TRUE(ours.content == content);
    }

    // openssl cms -verify of a detached signature, given the signed file.
    static testkit::ProgramResult opensslVerifyDetached(const std::string& envelope, const std::string& content,
                                                        bool cades) {
        std::vector<std::string> argv = {"openssl", "cms",       "-verify", "-binary",      "-inform",
                                         "DER",     "-in",       envelope,  "-content",     content,
                                         "-out",    "/dev/null", "-CAfile", cards().rootPem};
        if (cades) argv.push_back("-cades");
        return testkit::runProgram(argv);
    }
};

TEST_F(SignBigDocumentTest, AttachedAndDetachedVerifyWithOpensslAndOurVerifier) {
    start();
    // Several of the encoder's pieces, and the empty file.
    for (const size_t size : {size_t{3} * 1024 * 1024 + 17, size_t{0}}) {
        const std::string content = sampleBytes(size);
        const std::string input = file("video.mkv", content);
        for (const int digest : {0, 1}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", digest " + std::to_string(digest));
            const std::string attached = dir.file("attached.p7m");
            ASSERT_EQ(signBig(Call(&world.rsa2048, input, attached, digest), kAttached), TOLM_OK);
            expectVerifiedWithContent(attached, digest, content);
            // BER as the streaming encoder writes it, indefinite lengths;
            // DER for the empty file, which the encoder cannot write.
            const std::string head = testkit::readFile(attached).substr(0, 2);
            EXPECT_EQ(head, std::string(size > 0 ? "\x30\x80" : "\x30\x82", 2));

            const std::string detached = dir.file("detached.p7m");
            ASSERT_EQ(signBig(Call(&world.rsa2048, input, detached, digest), kDetached), TOLM_OK);
            auto checked = opensslVerifyDetached(detached, input, digest == 1);
            EXPECT_EQ(checked.exitCode, 0) << checked.output;
            auto envelope = readEnvelope(detached);
            EXPECT_EQ(PKCS7_is_detached(envelope.get()), 1);
            EXPECT_LT(testkit::readFile(detached).size(), 8192u);
            // A detached envelope carries no content: the signature is
            // checked against nothing, which only an empty file matches.
            Verified ours = verifyDocument(detached);
            ASSERT_EQ(ours.result, 1);
            EXPECT_EQ(ours.records[0].SignatureOk, size == 0 ? 1 : 0);
            EXPECT_EQ(ours.records[0].CertFound, 1);
            EXPECT_EQ(ours.content, "");
        }
    }
}

// Sizes around the 64 KiB pieces of the content and the 256 KiB blocks it
// is read in, and enough blocks to go round the eight buffers once and more
// than twice, with an odd tail.
TEST_F(SignBigDocumentTest, AttachedBytesAreThoseOfTheStreamingEncoder) {
    start();
    const size_t piece = 64 * 1024;
    const size_t block = 256 * 1024;
    const size_t sizes[] = {
        0, 1, piece - 1, piece, piece + 1, block, block + 1, 3 * piece + 7, 9 * block + 12345, 17 * block + 5};
    for (const size_t size : sizes) {
        const std::string content = sampleBytes(size);
        const std::string input = file("in.bin", content);
        for (const int digest : {0, 1}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", digest " + std::to_string(digest));
            const std::string output = dir.file("out.p7m");
            ASSERT_EQ(signBig(Call(&world.rsa2048, input, output, digest), kAttached), TOLM_OK);
            const std::string ours = testkit::readFile(output);
            auto envelope = readEnvelope(output);
            ASSERT_NE(envelope, nullptr);
            const ASN1_TYPE* signingTime = PKCS7_get_signed_attribute(
                sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(envelope.get()), 0), NID_pkcs9_signingTime);
            ASSERT_NE(signingTime, nullptr);
            const std::string reference =
                streamingEncoderOutput(cardSigner(world.rsa2048, digest), content, signingTime);
            ASSERT_FALSE(reference.empty());
            EXPECT_EQ(ours.size(), reference.size());
            EXPECT_TRUE(ours == reference);
            expectVerifiedWithContent(output, digest, content);
        }
    }
}

TEST_F(SignBigDocumentTest, AttributesAreThoseOfTheOtherSignatures) {
    start();
    const std::string input = file("in.bin", sampleBytes(100000));
    for (const int detached : {kAttached, kDetached}) {
        for (const int digest : {0, 1}) {
            SCOPED_TRACE(std::to_string(detached) + "/" + std::to_string(digest));
            const std::string output = dir.file("out.p7m");
            ASSERT_EQ(signBig(Call(&world.rsa2048, input, output, digest), detached), TOLM_OK);
            // The streaming reader decodes BER as well as DER.
            halvard::PKCS7Ptr envelope = halvard::envelope::pkcs7LoadFile(output.c_str());
            ASSERT_NE(envelope, nullptr);
            auto infos = testkit::envelope::signerInfos(envelope.get());
            ASSERT_EQ(infos.size(), 1u);
            std::vector<std::string> expected = {"1.2.840.113549.1.9.3", "1.2.840.113549.1.9.4",
                                                 "1.2.840.113549.1.9.5"};
            if (digest == 1) expected.push_back("1.2.840.113549.1.9.16.2.47");  // no S/MIME capabilities
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(signedAttributeTypes(infos[0]), expected);
            EXPECT_EQ(OBJ_obj2nid(infos[0]->digest_enc_alg->algorithm),
                      digest == 1 ? NID_sha256WithRSAEncryption : NID_sha1WithRSAEncryption);
            EXPECT_EQ(certificateCount(envelope.get(), world.rsa2048.identity), 1);
        }
    }
}

TEST_F(SignBigDocumentTest, WhatWeSignAttachedCanBeSignedAgain) {
    start();
    const std::string content = sampleBytes(200000);
    const std::string first = dir.file("first.p7m");
    ASSERT_EQ(signBig(Call(&world.rsa2048, file("in.bin", content), first, 1), kAttached), TOLM_OK);
    const std::string second = dir.file("second.p7m");
    ASSERT_EQ(resign(Call(&world.second, first, second, 1)), TOLM_OK);
    Verified ours = verifyDocument(second);
    ASSERT_EQ(ours.result, 2);
    EXPECT_EQ(ours.records[0].SignatureOk, 1);
    EXPECT_EQ(ours.records[1].SignatureOk, 1);
    EXPECT_TRUE(ours.content == content);
}

TEST_F(SignBigDocumentTest, CardLoginComesBeforeTheDigestSelector) {
    struct Case {
        const char* name;
        bool startEngine;
        std::string pin;
        int digest;
        int expected;
    };
    const Case cases[] = {
        {"wrong PIN, selector 2", true, "00000000", 2, TOLM_LOGIN_REFUSED},
        {"right PIN, selector 2", true, world.card.pin, 2, TOLM_BAD_DIGEST},
        {"not started", false, world.card.pin, 1, TOLM_NOT_STARTED},
    };
    const std::string input = file("in.bin", sampleBytes(5000));
    for (const auto& c : cases) {
        for (const int detached : {kAttached, kDetached}) {
            SCOPED_TRACE(std::string(c.name) + (detached ? ", detached" : ", attached"));
            if (c.startEngine) {
                start();
            } else {
                stop();
            }
            const std::string output = dir.file("out.p7m");
            Call call(&world.rsa2048, input, output, c.digest);
            call.pin = c.pin;
            EXPECT_EQ(signBig(call, detached), c.expected);
            EXPECT_FALSE(testkit::fileExists(output));
        }
    }
}

TEST_F(SignBigDocumentTest, PathsAndInputsThatCannotWork) {
    start();
    const std::string content = sampleBytes(5000);
    const std::string input = file("in.bin", content);
    mkdir(dir.file("folder").c_str(), 0700);
    ASSERT_EQ(link(input.c_str(), dir.file("hard-link.bin").c_str()), 0);
    struct Case {
        const char* name;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"missing input", dir.file("missing.bin"), dir.file("out.p7m")},
        {"input is a folder (reads fail)", dir.file("folder"), dir.file("out.p7m")},
        {"input that fails to read", "/proc/self/mem", dir.file("out.p7m")},
        {"input larger than it said it was", "/proc/self/status", dir.file("out.p7m")},
        {"output in a missing folder", input, dir.file("nowhere/out.p7m")},
        {"output is the input under another name", input, dir.path() + "/./in.bin"},
        {"output is a hard link of the input", input, dir.file("hard-link.bin")},
    };
    for (const auto& c : cases) {
        for (const int detached : {kAttached, kDetached}) {
            SCOPED_TRACE(std::string(c.name) + (detached ? ", detached" : ", attached"));
            const size_t threads = testkit::threadCount();
            EXPECT_EQ(signBig(Call(&world.rsa2048, c.input, c.output, 1), detached), TOLM_FAIL);
            EXPECT_TRUE(testkit::readFile(input) == content);
            EXPECT_EQ(testkit::threadCount(), threads);
        }
    }
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"folder", "hard-link.bin", "in.bin", "root"}));
}

TEST_F(SignBigDocumentTest, FullDiskLeavesNoOutputAndTheOldFileAsItWas) {
    start();
    struct Case {
        const char* name;
        size_t inputSize;
        int detached;
        rlim_t limit;
    };
    // The attached output is as large as the input, and past 8 MiB it is
    // synced in the background while it is written; the detached one is a
    // few kilobytes.
    const Case cases[] = {
        {"attached, full at 1 MiB", 2 << 20, kAttached, 1 << 20},
        {"attached, full at 12 MiB, syncing in the background", 16 << 20, kAttached, 12 << 20},
        {"detached, full at 1 KiB", 2 << 20, kDetached, 1024},
    };
    const std::string output = file("out.p7m", "old envelope");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = file("in.bin", sampleBytes(c.inputSize));
        {
            WriteLimit limit(c.limit);
            const size_t threads = testkit::threadCount();
            EXPECT_EQ(signBig(Call(&world.rsa2048, input, output, 1), c.detached), TOLM_FAIL);
            EXPECT_EQ(testkit::threadCount(), threads);
        }
        EXPECT_EQ(testkit::readFile(output), "old envelope");
        EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"in.bin", "out.p7m", "root"}));
    }
    EXPECT_EQ(signBig(Call(&world.rsa2048, dir.file("in.bin"), output, 1), kAttached), TOLM_OK);
    EXPECT_EQ(opensslVerify(output, true).exitCode, 0);
}

// A file whose reads fail half way, while its content is being copied and
// hashed (and, past 8 MiB, the output synced in the background); the same
// file read whole, to show that the failure is the read's.
TEST_F(SignBigDocumentTest, ReadErrorHalfWayLeavesNoOutputAndTheOldFileAsItWas) {
    start();
    const uint64_t size = 16 << 20;
    std::string content(size, '\0');
    for (uint64_t i = 0; i < size; ++i) content[i] = static_cast<char>(testkit::faultyfs::byteAt(i));
    struct Case {
        const char* name;
        uint64_t failAt;
        int expected;
    };
    const Case cases[] = {
        {"reads fail from 5 MiB on", 5 << 20, TOLM_FAIL},
        {"reads fail from 12 MiB on, the output syncing", 12 << 20, TOLM_FAIL},
        {"reads fail one byte before the end", size - 1, TOLM_FAIL},
        {"reads never fail", size, TOLM_OK},
    };
    const std::string mount = dir.file("share");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    for (const auto& c : cases) {
        testkit::faultyfs::FaultyFile faulty(mount, size, c.failAt);
        if (!faulty.mounted()) GTEST_SKIP() << "FUSE cannot mount here";
        for (const int detached : {kAttached, kDetached}) {
            SCOPED_TRACE(std::string(c.name) + (detached ? ", detached" : ", attached"));
            const std::string output = file("out.p7m", "old envelope");
            const size_t threads = testkit::threadCount();
            EXPECT_EQ(signBig(Call(&world.rsa2048, faulty.path(), output, 1), detached), c.expected);
            EXPECT_EQ(testkit::threadCount(), threads);
            EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"out.p7m", "root", "share"}));
            if (c.expected != TOLM_OK) {
                EXPECT_EQ(testkit::readFile(output), "old envelope");
            } else if (detached == kAttached) {
                EXPECT_TRUE(verifyDocument(output).content == content);
            }
        }
    }
}

// The card signs once the whole stream went through: a card that fails then
// must not leave an envelope without a signature (or a partly written one).
TEST_F(SignBigDocumentTest, CardThatFailsAtTheEndOfTheStreamLeavesNoOutput) {
    const std::string input = file("in.bin", sampleBytes(300000));
    for (const int detached : {kAttached, kDetached}) {
        SCOPED_TRACE(detached);
        auto fault = faultModule(std::string("carta") + std::to_string(detached));
        start(&fault);
        fault.failWith("C_Sign", CKR_DEVICE_ERROR);
        const std::string output = dir.file("out.p7m");
        const size_t threads = testkit::threadCount();
        EXPECT_EQ(signBig(Call(&world.rsa2048, input, output, 1), detached), TOLM_FAIL);
        EXPECT_EQ(testkit::threadCount(), threads);
        EXPECT_FALSE(testkit::fileExists(output));
        auto counters = fault.counters();
        EXPECT_EQ(counters.openSessions, 0u);
        EXPECT_EQ(counters.loggedInSlots, 0u);
        stop();
    }
    for (const std::string& name : folderNames(dir.path())) EXPECT_EQ(name.find("out.p7m"), std::string::npos) << name;
}

}  // namespace
}  // namespace signingtest
