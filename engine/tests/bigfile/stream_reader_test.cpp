// The streaming reader against the crypto library's own decoder: for every
// shape of content encoding, valid or hostile, both must agree on whether the
// envelope reads, on its content octets, its signer infos, certificates and
// the signature check.
//
// Where builds of the decoder disagree (a long-form zero length, "04 81 00",
// ending exactly where its enclosing element ends: refused up to 3.0.20,
// read from 3.0.21 on), our own rule holds: BER allows the long form for any
// length, so the shape reads exactly as its canonical twin ("04 00"), which
// every build reads. Every form of such an envelope (DER, PEM, base64) gives
// that one verdict.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ber_kit.h"
#include "envelope/stream_content.h"
#include "envelope/stream_envelope.h"
#include "pki_kit.h"
#include "temp_dir.h"

namespace {

using namespace bigtest;
using halvard::stream::LoadStatus;
using halvard::stream::StreamEnvelope;
using halvard::stream::StreamFile;

const std::string& content() {
    static const std::string bytes = sampleBytes(10000);
    return bytes;
}

const testkit::Credential& signer() {
    static const testkit::Credential root = testkit::makeRoot("Radice Prova");
    static const testkit::Credential cred = root.issue(testkit::signerSpec("Anna", "Verdi", "TINIT-VRDNNA80A41H501X"));
    return cred;
}

const SignedParts& parts() {
    static const SignedParts p = detachedSignature(signer(), content());
    return p;
}

std::string octets(const std::string& bytes) { return def(0x04, bytes); }

// n constructed levels around one primitive piece holding everything.
std::string nested(int levels) {
    std::string x = octets(content());
    for (int i = 0; i < levels; ++i) x = indef(0x24, x);
    return x;
}

std::string raw(const std::string& hex) { return testkit::der::fromHex(hex); }

struct Case {
    const char* name;
    std::string field;  // the whole [0] of the contentInfo
    bool reads;
    std::string typeOid = "1.2.840.113549.1.7.1";
    // For the shapes the decoder's builds disagree on: the same envelope in
    // the form every build reads alike, which this one must read as.
    std::string canonicalTwin = "";
};

const std::string kDataOid = "1.2.840.113549.1.7.1";

std::vector<Case> cases() {
    const std::string& c = content();
    const std::string a = c.substr(0, 3000), b = c.substr(3000);
    return {
        {"primitive", def(0xA0, octets(c)), true},
        {"length with leading zeros", def(0xA0, raw("04 84 00 00 27 10") + c), true},
        {"nine length bytes, seven of them zero", def(0xA0, raw("04 89 00 00 00 00 00 00 00 27 10") + c), true},
        {"definite pieces", def(0xA0, pieces(c, 4096, false)), true},
        {"indefinite pieces", def(0xA0, pieces(c, 4096, true)), true},
        {"indefinite tag around pieces", indef(0xA0, pieces(c, 1000, true)), true},
        {"one-byte pieces", def(0xA0, pieces(c.substr(0, 300), 1, true)), true},
        {"six constructed levels", def(0xA0, nested(6)), true},
        {"seven constructed levels", def(0xA0, nested(7)), false},
        {"empty pieces between",
         def(0xA0,
             indef(0x24, octets("") + octets(a) + raw("24 80 00 00") + def(0x24, octets("")) + octets(b) + octets(""))),
         true},
        {"pieces of other tags",
         def(0xA0, indef(0x24, def(0x0C, a) + def(0x80, b.substr(0, 10)) + raw("5F 1F") +
                                   header(0x00, b.size() - 10).substr(1) + b.substr(10))),
         true},
        {"empty content", def(0xA0, octets("")), true},
        {"no content", "", true},
        {"unknown content type", def(0xA0, pieces(c, 4096, true)), true, "1.2.3.4"},
        {"unknown content type, structured", def(0xA0, def(0x30, octets(c))), true, "1.2.3.4"},
        {"signed-data type with octets", def(0xA0, octets(c)), false, "1.2.840.113549.1.7.2"},
        {"end-of-contents in a definite string", def(0xA0, def(0x24, octets(a) + raw("00 00") + octets(b))), false},
        {"missing end-of-contents", def(0xA0, raw("24 80") + octets(a) + octets(b)), false},
        {"piece past its string", def(0xA0, def(0x24, octets(a) + raw("04 20") + b.substr(0, 5))), false},
        {"indefinite primitive", def(0xA0, raw("04 80") + c + raw("00 00")), false},
        {"length above the long range", def(0xA0, raw("04 88 80 00 00 00 00 00 00 00") + c), false},
        {"length past the end", def(0xA0, raw("04 88 00 00 01 00 00 00 00 00") + c), false},
        {"length of 5 GiB past the end", def(0xA0, raw("04 85 01 40 00 00 00") + c), false},
        {"two elements in the tag", def(0xA0, octets(c) + octets("x")), false},
        {"primitive tag", def(0x80, octets(c)), false},
        {"empty tag", raw("A0 00"), false},
        {"long-form empty piece closing its string", def(0xA0, def(0x24, octets(a) + raw("04 81 00"))), true, kDataOid,
         def(0xA0, def(0x24, octets(a) + raw("04 00")))},
        {"long-form empty content", def(0xA0, raw("04 81 00")), true, kDataOid, def(0xA0, raw("04 00"))},
        {"long-form empty string closing a nested one", def(0xA0, def(0x24, octets(a) + def(0x24, raw("04 81 00")))),
         true, kDataOid, def(0xA0, def(0x24, octets(a) + def(0x24, raw("04 00"))))},
        {"long-form empty piece inside its string", def(0xA0, def(0x24, raw("04 81 00") + octets(a))), true},
        {"long-form length cut by its string", def(0xA0, def(0x24, octets(a) + raw("04 82 00"))), false},
        {"high tag number of five bytes", def(0xA0, indef(0x24, raw("1F 8F FF FF FF 7F 01 41"))), false},
    };
}

class StreamReader : public ::testing::TestWithParam<bool> {
protected:
    testkit::TempDir dir_;

    static void expectEqual(const Reading& got, const Reading& expected) {
        EXPECT_EQ(got.ok, expected.ok);
        EXPECT_TRUE(got.content == expected.content);
        EXPECT_EQ(got.signature, expected.signature);
        EXPECT_TRUE(got.signerInfos == expected.signerInfos);
        EXPECT_TRUE(got.certificates == expected.certificates);
    }

    // The decoder reads reference (bytes themselves, or their canonical twin)
    // as reads says, and the streaming reader reads bytes just as it.
    void expectSameReading(const std::string& bytes, bool reads, const std::string& reference) {
        const std::string path = dir_.file("envelope.p7m");
        testkit::writeFile(path, bytes);
        const Reading memory = readInMemory(reference);
        EXPECT_EQ(memory.ok, reads) << "the crypto library's decoder";
        expectEqual(readStreaming(path), memory);
    }
    void expectSameReading(const std::string& bytes, bool reads) { expectSameReading(bytes, reads, bytes); }
};

TEST_P(StreamReader, AgreesWithTheDecoderOnEveryContentShape) {
    const bool indefinite = GetParam();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = envelope(parts(), c.field, indefinite, c.typeOid);
        if (c.canonicalTwin.empty()) {
            expectSameReading(bytes, c.reads);
        } else {
            expectSameReading(bytes, c.reads, envelope(parts(), c.canonicalTwin, indefinite, c.typeOid));
        }
    }
}

// The loader takes every form through the same reader: DER, PEM and bare
// base64 of one envelope read alike, also where the decoder's builds differ.
TEST_P(StreamReader, EveryFormOfAnEnvelopeGivesOneVerdict) {
    const bool indefinite = GetParam();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string der = envelope(parts(), c.field, indefinite, c.typeOid);
        const std::string derPath = dir_.file("form.p7m");
        testkit::writeFile(derPath, der);
        const Reading streamed = readStreaming(derPath);
        EXPECT_EQ(streamed.ok, c.reads);
        const struct {
            const char* form;
            std::string text;
        } forms[] = {{"DER", der}, {"PEM", pemText(der)}, {"base64", base64Text(der)}};
        for (const auto& f : forms) {
            SCOPED_TRACE(f.form);
            const std::string path = dir_.file(std::string("form-") + f.form + ".p7m");
            testkit::writeFile(path, f.text);
            expectEqual(readLoaded(path), streamed);
        }
    }
}

TEST_P(StreamReader, ValidShapesVerifyTheSignature) {
    for (const Case& c : cases()) {
        if (!c.reads || c.field.empty() || std::string(c.typeOid) != "1.2.840.113549.1.7.1") continue;
        if (std::string(c.name).find("empty") != std::string::npos) continue;
        if (std::string(c.name) == "one-byte pieces") continue;
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file("valid.p7m");
        testkit::writeFile(path, envelope(parts(), c.field, GetParam()));
        const Reading streamed = readStreaming(path);
        EXPECT_TRUE(streamed.content == content());
        EXPECT_EQ(streamed.signature, 1);
    }
}

TEST_P(StreamReader, BrokenEnvelopesAroundTheContent) {
    const std::string good = envelope(parts(), def(0xA0, pieces(content(), 4096, true)), GetParam());
    struct Broken {
        const char* name;
        std::string bytes;
        bool reads;
    };
    const std::vector<Broken> broken = {
        {"whole", good, true},
        {"trailing bytes after the envelope", good + "trailing text", true},
        {"cut inside the content", good.substr(0, 6000), false},
        {"cut after the content", good.substr(0, good.size() - parts().afterContent.size() / 2), false},
        {"cut before the last end-of-contents", good.substr(0, good.size() - 1), false},
        {"first byte only", good.substr(0, 1), false},
        {"empty file", "", false},
        {"a lone sequence header", raw("30 80"), false},
        {"outer length past the end", raw("30 84 7F FF FF FF") + good.substr(2), false},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        expectSameReading(b.bytes, b.reads);
    }
}

INSTANTIATE_TEST_SUITE_P(Wrappers, StreamReader, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Indefinite" : "Definite";
                         });

// What is not content never exceeds the skeleton bound, and the content
// itself never reaches memory.
TEST(StreamReaderBounds, ContentStaysInTheFile) {
    testkit::TempDir dir;
    const std::string big = sampleBytes(3 * 1024 * 1024);
    const SignedParts signedParts = detachedSignature(signer(), big);
    const std::string path = dir.file("big.p7m");
    testkit::writeFile(path, envelope(signedParts, indef(0xA0, pieces(big, 4096, true)), true));

    StreamEnvelope env;
    ASSERT_EQ(halvard::stream::loadStreamEnvelope(StreamFile::open(path), &env), LoadStatus::ok);
    EXPECT_TRUE(env.hasStreamedContent());
    EXPECT_EQ(env.contentLength(), big.size());
    EXPECT_LT(env.skeletonSize(), 8000u);
}

TEST(StreamReaderBounds, StructureBeyondTheBoundIsRefused) {
    testkit::TempDir dir;
    constexpr uint64_t kBound = 1024 * 1024;  // the real one is 256 MiB
    SignedParts fatParts = parts();
    for (const bool indefinite : {false, true}) {
        SCOPED_TRACE(indefinite);
        // A certificate set just past the bound, then just within it.
        const std::string fat = indefinite ? indef(0xA0, def(0x30, std::string(kBound, 'x')))
                                           : def(0xA0, def(0x30, std::string(kBound, 'x')));
        fatParts.afterContent = fat + parts().afterContent;
        const std::string path = dir.file("fat.p7m");
        testkit::writeFile(path, envelope(fatParts, def(0xA0, octets(content())), indefinite));
        StreamEnvelope env;
        const auto decoding = halvard::stream::Decoding::cmsFirst;
        EXPECT_EQ(halvard::stream::loadStreamEnvelope(StreamFile::open(path), &env, decoding, kBound),
                  LoadStatus::tooLarge);
        EXPECT_EQ(halvard::stream::loadStreamEnvelope(StreamFile::open(path), &env, decoding, 2 * kBound),
                  LoadStatus::refused);  // a certificate set of junk
    }
}

TEST(StreamReaderBounds, TextIsNotBer) {
    testkit::TempDir dir;
    const std::string path = dir.file("text.p7m");
    testkit::writeFile(path, "-----BEGIN PKCS7-----\nMIAGCSqGSIb3DQEHAqCAMIACAQEx\n-----END PKCS7-----\n");
    StreamEnvelope env;
    EXPECT_EQ(halvard::stream::loadStreamEnvelope(StreamFile::open(path), &env), LoadStatus::notBer);
}

// Offsets past 4 GiB without 4 GiB of disk: the content is a hole of a
// sparse file, the certificates and signer infos lie beyond it.
TEST(StreamReaderBounds, OffsetsAboveFourGiB) {
    testkit::TempDir dir;
    const std::string path = dir.file("sparse.p7m");
    const uint64_t hole = (5ull << 30) + 12345;
    const std::string tail = content().substr(0, 777);
    const SignedParts& p = parts();
    // Indefinite wrappers: pieces of a hole, then real bytes, then the rest.
    const std::string head = raw("30 80") + testkit::der::oid("1.2.840.113549.1.7.2") + raw("A0 80 30 80") + p.version +
                             p.algorithms + raw("30 80") + testkit::der::oid("1.2.840.113549.1.7.1") +
                             raw("A0 80 24 80") + header(0x04, hole);
    const std::string after = octets(tail) + raw("00 00 00 00 00 00") + p.afterContent + raw("00 00 00 00 00 00");
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        const off_t at = static_cast<off_t>(head.size() + hole);
        ASSERT_EQ(pwrite(fd, after.data(), after.size(), at), static_cast<ssize_t>(after.size()));
        close(fd);
    }
    StreamEnvelope env;
    std::shared_ptr<StreamFile> file = StreamFile::open(path);
    ASSERT_EQ(halvard::stream::loadStreamEnvelope(file, &env), LoadStatus::ok);
    EXPECT_EQ(env.contentLength(), hole + tail.size());
    ASSERT_NE(env.cms(), nullptr);
    EXPECT_EQ(sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(env.cms())), 1);

    // The walker hands out the two pieces at their 64-bit offsets.
    halvard::stream::ContentWalker walker(*file, head.size() - header(0x04, hole).size() - 2, file->size());
    halvard::stream::ContentPiece piece;
    bool done = false;
    ASSERT_EQ(walker.next(&piece, &done), halvard::stream::BerResult::ok);
    EXPECT_EQ(piece.offset, head.size());
    EXPECT_EQ(piece.length, hole);
    ASSERT_EQ(walker.next(&piece, &done), halvard::stream::BerResult::ok);
    EXPECT_EQ(piece.offset, head.size() + hole + octets(tail).size() - tail.size());
    EXPECT_EQ(piece.length, tail.size());
    std::string last(tail.size(), '\0');
    ASSERT_TRUE(file->read(piece.offset, last.data(), last.size()));
    EXPECT_EQ(last, tail);
}

// A disk that fails while the content streams must end the stream with an
// error, never with a short content that looks complete.
TEST(StreamReaderBounds, ReadErrorIsNoEndOfContent) {
    testkit::TempDir dir;
    const std::string big = sampleBytes(2 * 1024 * 1024);
    const std::string path = dir.file("big.p7m");
    testkit::writeFile(path, envelope(detachedSignature(signer(), big), def(0xA0, octets(big)), false));
    std::shared_ptr<StreamFile> file = StreamFile::open(path);
    StreamEnvelope env;
    ASSERT_EQ(halvard::stream::loadStreamEnvelope(file, &env), LoadStatus::ok);
    halvard::BioPtr stream = env.dataStream();
    ASSERT_TRUE(stream);
    char block[4096];
    ASSERT_EQ(BIO_read(stream.get(), block, sizeof block), static_cast<int>(sizeof block));

    // From now on every read of the file fails (a pipe cannot be read at an offset).
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_GE(dup2(pipeEnds[0], file->fd()), 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int got = 0;
    while ((got = BIO_read(stream.get(), block, sizeof block)) > 0) {
    }
    EXPECT_EQ(got, -1);
    EXPECT_TRUE(file->failed());
}

}  // namespace
