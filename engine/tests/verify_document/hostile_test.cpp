// Hostile envelopes: truncated, garbage, huge declared lengths, deep
// nesting, more signers than the capacity, counter-signature chains deeper
// than it, countersignature attributes without a usable value. Each gives a
// clear result, never crashes and never writes past the capacity. CI runs
// these under AddressSanitizer and UBSan (label "sanitize").
//
// The engine is not started: no root is found, which these cases do not need.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "envelope_kit.h"
#include "pki_kit.h"
#include "verify_fixture.h"

namespace {

using namespace verifytest;
using testkit::TempDir;
namespace env = testkit::envelope;
namespace der = testkit::der;

// Feeds the verifier malformed, oversized, deeply nested, truncated and bit-flipped envelopes, and
// ones with more signers or a deeper counter-signature chain than the record capacity. verify and
// writeEnvelope come from the shared fixture; its Outcome gives the result, whether the guard
// stayed intact, whether content was written, and the records. Valid inputs come from the envelope
// kit through oneSigner, with signers from the shared Pki. These two OIDs are reused as raw DER by
// the hand-built cases.
const std::string kSignedDataOid = der::oid("1.2.840.113549.1.7.2");
const std::string kDataOid = der::oid("1.2.840.113549.1.7.1");

struct Pki {
    Credential root = testkit::makeRoot("Hostile Root");
    Credential alice = root.issue(testkit::signerSpec("Alice", "Rossi", "TINIT-ROSSI"));
    Credential bruno = root.issue(testkit::signerSpec("Bruno", "Bianchi", "TINIT-BIANCHI"));
};

// Created on first use and shared by every test here.
Pki& pki() {
    static Pki instance;
    return instance;
}

// A valid one-signer envelope; the truncation, corruption and attribute tests start from it.
halvard::PKCS7Ptr oneSigner() {
    env::EnvelopeSpec spec;
    spec.content = "hostile";
    spec.signers = {&pki().alice};
    return env::makeEnvelope(spec);
}

// Deterministic for a given seed, so a failing case reproduces; each byte is the low eight bits of
// one generator output.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

// A header with a long-form length of the given bytes, then nothing.
std::string declared(unsigned char tag, const std::string& lengthBytes, const std::string& rest = "") {
    // Writes tag, then 0x80 | count, then the length bytes, then rest. declared(0x30, four 0xFF
    // bytes) gives 30 84 FF FF FF FF, a SEQUENCE claiming about 4 GiB with only rest behind it.
    return std::string(1, static_cast<char>(tag)) + static_cast<char>(0x80 | lengthBytes.size()) + lengthBytes + rest;
}

// Checks a file the verifier cannot read: the fail result, an intact guard, no content file, and
// an Index of zero in every record.
void expectUnreadable(const std::string& path) {
    Outcome out = verify(path);
    EXPECT_EQ(out.result, TOLM_FAIL);
    EXPECT_TRUE(out.guardIntact);
    EXPECT_FALSE(out.contentWritten);
    for (const TOLM_SIGNER& r : out.records) EXPECT_EQ(r.Index, 0);  // cleared, not filled
}

TEST(HostileEnvelopes, UnreadableFilesFailCleanly) {
    TempDir dir;
    halvard::PKCS7Ptr data(PKCS7_new());
    ASSERT_EQ(PKCS7_set_type(data.get(), NID_pkcs7_data), 1);
    // Eight 0xFF length bytes, a declared length near 2^64.
    const std::string ff8(8, static_cast<char>(0xFF));
    // Each case must fail on its own. In the 127-byte length case the first length octet is 0x80 |
    // 127 = 0xFF, a value X.690 reserves; the mid-quantum case keeps 101 base64 characters, one
    // past a multiple of four.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"one SEQUENCE byte", "\x30"},
        {"indefinite and nothing", std::string("\x30\x80", 2)},
        {"random bytes", randomBytes(4096, 1)},
        {"random bytes after 0x30", "\x30" + randomBytes(4096, 2)},
        {"text", "Questo non e' una busta firmata.\n"},
        {"PEM frame, empty", "-----BEGIN PKCS7-----\n-----END PKCS7-----\n"},
        {"PEM frame, garbage", "-----BEGIN PKCS7-----\n!!!!\n-----END PKCS7-----\n"},
        {"PEM frame, random DER", "-----BEGIN PKCS7-----\n" + env::base64Text(randomBytes(300, 3)) + "-----END PKCS7-----\n"},
        {"PEM without end", "-----BEGIN PKCS7-----\n" + env::base64Text(env::der(oneSigner().get()))},
        {"base64 of random bytes", env::base64Text(randomBytes(3000, 4))},
        {"base64 cut mid-quantum", env::base64Text(env::der(oneSigner().get())).substr(0, 101)},
        {"4 GiB declared", declared(0x30, "\xFF\xFF\xFF\xFF", kSignedDataOid)},
        {"2^64 declared", declared(0x30, ff8, kSignedDataOid)},
        {"length of 127 bytes", declared(0x30, std::string(127, '\x7F'))},
        {"content length beyond the file",
         der::seq(kSignedDataOid + declared(0xA0, "\x7F\xFF\xFF\xF0", der::seq(der::integer(1))))},
        {"definite nesting 10000 deep", [] {
             // 10000 definite-length SEQUENCEs around one INTEGER.
             std::string s = der::integer(1);
             for (int i = 0; i < 10000; ++i) s = der::seq(s);
             return s;
         }()},
        {"indefinite nesting 100000 deep", [] {
             std::string s;
             // Headers only, never closed by end-of-contents octets.
             for (int i = 0; i < 100000; ++i) s += std::string("\x30\x80", 2);
             return s;
         }()},
        {"signed data nested as content 200 deep", [] {
             // Starts from an id-data ContentInfo; each pass makes the result the encapsulated
             // content of a new SignedData with version 1 and empty digest algorithm and signer
             // info sets.
             std::string s = der::seq(kDataOid);
             for (int i = 0; i < 200; ++i)
                 s = der::seq(kSignedDataOid + der::tlv(0xA0, der::seq(der::integer(1) + der::set("") + s + der::set(""))));
             return s;
         }()},
        {"signed data without its content", der::seq(kSignedDataOid)},
        {"data, not signed data", env::der(data.get())},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        expectUnreadable(writeEnvelope(dir, "hostile.p7m", bytes));
    }
    // One trace for three paths that are not envelope files: a directory, a character device and a
    // missing file.
    SCOPED_TRACE("not a regular file");
    expectUnreadable(dir.path());
    expectUnreadable("/dev/null");
    expectUnreadable(dir.file("missing.p7m"));
}

TEST(HostileEnvelopes, EveryTruncationFailsEveryCorruptionStaysInBounds) {
    TempDir dir;
    // Every prefix shorter than the whole, from empty up, verified with capacity 4; each must
    // fail.
    const std::string whole = env::der(oneSigner().get());
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        Outcome out = verify(writeEnvelope(dir, "cut.p7m", whole.substr(0, size)), kNow, 4);
        ASSERT_EQ(out.result, TOLM_FAIL);
        ASSERT_TRUE(out.guardIntact);
    }
    // One byte changed anywhere: whatever the verdict, it stays in bounds.
    for (size_t at = 0; at < whole.size(); ++at) {
        SCOPED_TRACE(at);
        std::string bent = whole;
        // Flips every bit at even offsets and only the top bit at odd ones.
        bent[at] = static_cast<char>(bent[at] ^ (at % 2 == 0 ? 0xFF : 0x80));
        Outcome out = verify(writeEnvelope(dir, "bent.p7m", bent), kNow, 4);
        // Any result from the fail value up to the capacity is accepted; only the bounds and each
        // filled record's Index are checked.
        ASSERT_GE(out.result, TOLM_FAIL);
        ASSERT_LE(out.result, 4);
        ASSERT_TRUE(out.guardIntact);
        for (int i = 0; i < out.result; ++i) ASSERT_EQ(out.records[static_cast<size_t>(i)].Index, i);
    }
}

TEST(HostileEnvelopes, MoreSignersThanTheCapacity) {
    TempDir dir;
    env::EnvelopeSpec spec;
    spec.content = "many";
    // Sixty copies of the same signer.
    spec.signers.assign(60, &pki().alice);
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    const std::string path = writeEnvelope(dir, "many.p7m", env::der(p7.get()));
    // Capacities below, at and above the signer count; the result is min(capacity, 60), so 50
    // gives 50 and 61 gives 60.
    for (int capacity : {50, 1, 60, 61}) {
        SCOPED_TRACE(capacity);
        Outcome out = verify(path, kNow, capacity);
        ASSERT_EQ(out.result, capacity < 60 ? capacity : 60);
        EXPECT_TRUE(out.guardIntact);
        for (int i = 0; i < out.result; ++i) {
            const TOLM_SIGNER& r = out.records[static_cast<size_t>(i)];
            EXPECT_EQ(r.Index, i);
            EXPECT_EQ(r.Position, i);
            EXPECT_EQ(r.TopLevel, 1);
            EXPECT_EQ(r.SignatureOk, 1);
        }
    }
}

TEST(HostileEnvelopes, CounterSignatureChainDeeperThanTheCapacity) {
    TempDir dir;
    halvard::PKCS7Ptr p7 = oneSigner();
    // Counter-signers stacked 80 deep beneath the one top signer, so the tree holds 81 signer
    // infos.
    constexpr int kDepth = 80;
    env::attachCounterSignatureChain(p7.get(), pki().bruno, kDepth);
    const std::string path = writeEnvelope(dir, "chain.p7m", env::der(p7.get()));

    // Capacity 50 records the first 50 levels; 81 and 85 record all 81. Each level has a single
    // child, so Position stays 0 and ParentIndex names the previous record.
    for (int capacity : {50, kDepth + 1, kDepth + 5}) {
        SCOPED_TRACE(capacity);
        Outcome out = verify(path, kNow, capacity);
        ASSERT_EQ(out.result, std::min(capacity, kDepth + 1));
        EXPECT_TRUE(out.guardIntact);
        for (int i = 0; i < out.result; ++i) {
            const TOLM_SIGNER& r = out.records[static_cast<size_t>(i)];
            EXPECT_EQ(r.ParentIndex, i - 1);
            EXPECT_EQ(r.Position, 0);
            EXPECT_EQ(r.TopLevel, i == 0 ? 1 : 0);
            EXPECT_EQ(r.SignatureOk, 1);
        }
    }
}

TEST(HostileEnvelopes, CountersignatureAttributesWithoutASignerInfoAreSkipped) {
    TempDir dir;
    halvard::PKCS7Ptr p7 = oneSigner();
    // The only top-level signer info; everything below is appended to its unsigned attributes in
    // order.
    PKCS7_SIGNER_INFO* info = env::signerInfos(p7.get())[0];
    const std::string counterOid = der::oid("1.2.840.113549.1.9.6");
    halvard::SignerInfoPtr good = env::counterSignature(info, pki().bruno);
    std::string truncated;
    {
        unsigned char* bytes = nullptr;
        const int size = i2d_PKCS7_SIGNER_INFO(good.get(), &bytes);
        ASSERT_GT(size, 40);
        // The outer header claims the whole, the bytes stop half way.
        truncated = der::seq(std::string(reinterpret_cast<char*>(bytes) + 4, static_cast<size_t>(size / 2)));
        OPENSSL_free(bytes);
    }
    // Five malformed counter-signature attributes ahead of the usable ones; none may yield a
    // record or shift the Position of later ones.
    for (const std::string& value : {
             std::string(),               // no value at all
             der::integer(7),             // not a SEQUENCE
             der::octets("signer info"),  // not a SEQUENCE
             der::seq(der::integer(1)),   // a SEQUENCE, no SignerInfo
             truncated,                   // a SignerInfo cut short
         })
        env::pushUnsignedAttribute(info, der::seq(counterOid + der::set(value)));
    // The first usable counter-signature, expected at Position 0.
    env::attachCounterSignature(info, good.get());
    // A SignerInfo whose digest algorithm nobody knows: a record whose
    // signature does not verify.
    halvard::SignerInfoPtr unknown = env::counterSignature(info, pki().alice);
    // The digest algorithm OID is swapped after the counter-signature is built, so it still parses
    // as a SignerInfo but cannot verify; expected at Position 1 with SignatureOk 0.
    ASN1_OBJECT_free(unknown->digest_alg->algorithm);
    unknown->digest_alg->algorithm = OBJ_txt2obj("1.2.3.4.5.6", 1);
    env::attachCounterSignature(info, unknown.get());
    // Adds the good counter-signer's certificate so its record reports CertFound 1.
    env::addCertificate(p7.get(), pki().bruno);

    Outcome out = verify(writeEnvelope(dir, "attrs.p7m", env::der(p7.get())));
    // The top signer plus the two counter-signers that parse; the malformed attributes add no
    // record.
    ASSERT_EQ(out.result, 3);
    EXPECT_EQ(out.records[0].ParentIndex, -1);
    for (int i = 1; i < 3; ++i) {
        const TOLM_SIGNER& r = out.records[static_cast<size_t>(i)];
        SCOPED_TRACE(commonName(r));
        EXPECT_EQ(r.ParentIndex, 0);
        EXPECT_EQ(r.Position, i - 1);
        EXPECT_EQ(r.CertFound, 1);
        // Records are told apart by common name; only the good counter-signer's must verify.
        EXPECT_EQ(r.SignatureOk, commonName(r) == "Bianchi Bruno" ? 1 : 0);
    }
}

}  // namespace
