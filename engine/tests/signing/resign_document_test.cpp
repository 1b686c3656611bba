// Tolm_ReSignDocument: a parallel signer beside every earlier one, on our
// envelopes and on another producer's BER envelope, in every form the loader
// reads; refusals leave no output.
#include "envelope_kit.h"
#include "signing_fixture.h"
#include "write_limit.h"

namespace signingtest {
namespace {

namespace kit = testkit::envelope;

// Tests the re-signing call, which adds a parallel signer to an existing envelope. Each test
// builds an input, either signed by a card key through the engine or taken from another producer,
// re-signs it with another key and digest, and checks the result. The checks use openssl cms (with
// the extracted content), the envelope's signer infos and certificate set, and our verifier's
// records. Other tests cover that a card's certificate is stored only once, the input forms the
// loader reads, and refusals and card faults that must leave no output and no open session.
const std::string kReSignedContent = "Verbale di assemblea\n" + std::string(3000, 'v');

class ReSignDocumentTest : public SigningTest {
protected:
    // Our envelope of kReSignedContent, signed by key.
    std::string signed_(const CardKey& key, int digest, const std::string& name = "first.p7m") {
        const std::string output = dir.file(name);
        EXPECT_EQ(sign(Call(&key, file("content.txt", kReSignedContent), output, digest)), TOLM_OK);
        return output;
    }
};

TEST_F(ReSignDocumentTest, ParallelSignerKeepsEveryEarlierSignatureValid) {
    struct Case {
        const char* name;
        const CardKey* first;
        int firstDigest;
        const CardKey* second;
        int secondDigest;
    };
    const Case cases[] = {
        {"2048 then 4096, SHA-256", &world.rsa2048, 1, &world.rsa4096, 1},
        {"4096 then 2048, SHA-1", &world.rsa4096, 0, &world.rsa2048, 0},
        {"SHA-256 then SHA-1", &world.rsa2048, 1, &world.second, 0},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh input per case, signed by the first key with the first digest, then re-signed
        // into a shared output path.
        const std::string input = signed_(*c.first, c.firstDigest);
        const std::string output = dir.file("parallel.p7m");
        ASSERT_EQ(resign(Call(c.second, input, output, c.secondDigest)), TOLM_OK);

        const std::string content = dir.file("content.out");
        // -cades is passed only when both digests are selector 1 (SHA-256 in the case names); the
        // extracted content must equal what was signed.
        auto checked = opensslVerify(output, c.firstDigest == 1 && c.secondDigest == 1, content);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        EXPECT_EQ(testkit::readFile(content), kReSignedContent);
        auto envelope = readEnvelope(output);
        EXPECT_EQ(kit::signerInfos(envelope.get()).size(), 2u);
        EXPECT_NE(signerOf(envelope.get(), c.first->identity), nullptr);
        EXPECT_NE(signerOf(envelope.get(), c.second->identity), nullptr);

        Verified ours = verifyDocument(output);
        ASSERT_EQ(ours.result, 2);
        for (const auto& record : ours.records) EXPECT_EQ(record.SignatureOk, 1);
        EXPECT_EQ(ours.content, kReSignedContent);
    }
}

// Copies of a certificate's DER among the bytes of an envelope: read with no
// decoder at all.
size_t copiesOf(const std::string& envelopePath, const std::string& certDer) {
    // Counts raw byte matches, stepping one byte past each, so the result does not depend on any
    // ASN.1 decoder.
    const std::string bytes = testkit::readFile(envelopePath);
    size_t copies = 0;
    for (size_t at = bytes.find(certDer); at != std::string::npos; at = bytes.find(certDer, at + 1)) ++copies;
    return copies;
}

TEST_F(ReSignDocumentTest, EachCertificateOnceHoweverOftenItsCardSigns) {
    start();
    const std::string first = signed_(world.rsa2048, 1);
    const std::string second = dir.file("second.p7m");
    const std::string third = dir.file("third.p7m");
    const std::string fourth = dir.file("fourth.p7m");
    // rsa2048 re-signs twice, then rsa4096 once: the card's certificate is already present for the
    // first two but not for the last.
    ASSERT_EQ(resign(Call(&world.rsa2048, first, second, 1)), TOLM_OK);
    ASSERT_EQ(resign(Call(&world.rsa2048, second, third, 1)), TOLM_OK);
    ASSERT_EQ(resign(Call(&world.rsa4096, third, fourth, 1)), TOLM_OK);
    // The same card: the envelope grows by its signer info alone.
    EXPECT_EQ(
        testkit::readFile(first).size() + 2 * (testkit::readFile(second).size() - testkit::readFile(first).size()),
        testkit::readFile(third).size());
    struct Case {
        const std::string* path;
        size_t signers;
        size_t copies2048;
        size_t copies4096;
    };
    // {path, signers, copies of the 2048 certificate, copies of the 4096 certificate}.
    const Case cases[] = {{&third, 3, 1, 0}, {&fourth, 4, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path);
        auto envelope = readEnvelope(*c.path);
        EXPECT_EQ(kit::signerInfos(envelope.get()).size(), c.signers);
        EXPECT_EQ(certificateCount(envelope.get(), world.rsa2048.identity), static_cast<int>(c.copies2048));
        EXPECT_EQ(certificateCount(envelope.get(), world.rsa4096.identity), static_cast<int>(c.copies4096));
        EXPECT_EQ(copiesOf(*c.path, world.rsa2048.identity.certDer()), c.copies2048);
        EXPECT_EQ(copiesOf(*c.path, world.rsa4096.identity.certDer()), c.copies4096);
        // Every signer finds its certificate, in openssl and in our reading.
        auto checked = opensslVerify(*c.path, true);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
        Verified ours = verifyDocument(*c.path);
        ASSERT_EQ(ours.result, static_cast<int>(c.signers));
        for (const auto& record : ours.records) {
            EXPECT_EQ(record.SignatureOk, 1);
            // CertFound shows each signer found its certificate even though it is stored only
            // once.
            EXPECT_EQ(record.CertFound, 1);
        }
    }
}

TEST_F(ReSignDocumentTest, AnotherProducersBerEnvelopeKeepsItsThreeSigners) {
    start();
    const std::string input = std::string(OSTROVA_INTEROP_DIR) + "/FD1-FD2-FEA.pdf.p7m";
    const std::string output = dir.file("FD1-FD2-FEA.pdf.p7m");
    ASSERT_EQ(resign(Call(&world.rsa4096, input, output, 1)), TOLM_OK);

    // Their roots are not ours: signatures only for every signer; our signer
    // is the last one, appended.
    const std::string before = dir.file("before.pdf");
    const std::string after = dir.file("after.pdf");
    // Signatures are checked without chain verification against our root; the content is extracted
    // before and after re-signing for comparison.
    ASSERT_EQ(testkit::cms::opensslVerify(input, {"", false, before}).exitCode, 0);
    auto checked = testkit::cms::opensslVerify(output, {"", false, after});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_EQ(testkit::readFile(after), testkit::readFile(before));
    auto envelope = readEnvelope(output);
    EXPECT_EQ(kit::signerInfos(envelope.get()).size(), 4u);
    // The new signer is appended after the three existing signer infos, not inserted among them.
    EXPECT_EQ(signerOf(envelope.get(), world.rsa4096.identity), kit::signerInfos(envelope.get()).back());

    Verified ours = verifyDocument(output);
    ASSERT_EQ(ours.result, 4);
    EXPECT_STREQ(ours.records[3].SignerCert.SurName, "Bianchi");
    int mine = 0;
    for (const auto& record : ours.records) {
        EXPECT_EQ(record.SignatureOk, 1) << record.SignerCert.CommonName;
        mine += std::string(record.SignerCert.SurName) == "Bianchi";
    }
    // Exactly one Bianchi record: the existing signers are kept as they were, with none replaced
    // by the card's.
    EXPECT_EQ(mine, 1);
}

TEST_F(ReSignDocumentTest, EveryFormTheLoaderReads) {
    start();
    auto envelope = readEnvelope(signed_(world.rsa2048, 1));
    const std::string der = kit::der(envelope.get());
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each input form must be accepted, and each must give the same binary output.
    const Case cases[] = {
        {"DER", der},
        {"PEM", kit::pem(envelope.get())},
        {"bare base64", kit::base64Text(der)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = file("in.p7m", c.bytes);
        const std::string output = dir.file("out.p7m");
        ASSERT_EQ(resign(Call(&world.rsa4096, input, output, 1)), TOLM_OK);
        // 0x30 is the DER SEQUENCE tag; a PEM or base64 output would begin with a text character
        // instead.
        EXPECT_EQ(testkit::readFile(output)[0], '\x30');  // always written as binary
        auto checked = opensslVerify(output, true);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }
}

TEST_F(ReSignDocumentTest, RefusalsLeaveNoOutput) {
    const Credential softwareSigner = world.root.issue(testkit::signerSpec("Paolo", "Gialli", "GLNCCP30O25E701K"));
    auto detached = kit::makeEnvelope({kReSignedContent, {&softwareSigner}, {}, true});
    struct Case {
        const char* name;
        std::string input;
        bool sameFile;
        int digest;
        std::optional<std::string> pin;
        rlim_t writeLimit;
        bool startEngine;
        int expected;
    };
    start();
    const std::string ours = signed_(world.rsa2048, 1, "ours.p7m");
    const std::string oursBytes = testkit::readFile(ours);
    // Unlike counter-signing, a wrong PIN wins over selector 2 here, so login is checked before
    // the digest selector. A writeLimit of 0 means no limit.
    const Case cases[] = {
        {"detached envelope", file("detached.p7m", kit::der(detached.get())), false, 1, {}, 0, true, TOLM_FAIL},
        {"not an envelope", file("plain.txt", kReSignedContent), false, 1, {}, 0, true, TOLM_FAIL},
        {"missing input", dir.file("missing.p7m"), false, 1, {}, 0, true, TOLM_FAIL},
        {"output is the input", ours, true, 1, {}, 0, true, TOLM_FAIL},
        {"failed write", ours, false, 1, {}, 4096, true, TOLM_FAIL},
        {"wrong PIN before selector 2", ours, false, 2, std::string("00000000"), 0, true, TOLM_LOGIN_REFUSED},
        {"selector 2", ours, false, 2, {}, 0, true, TOLM_BAD_DIGEST},
        {"not started", ours, false, 1, {}, 0, false, TOLM_NOT_STARTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startIf(c.startEngine);
        const std::string output = c.sameFile ? c.input : dir.file("out.p7m");
        Call call(&world.rsa4096, c.input, output, c.digest);
        call.pin = c.pin;
        int result;
        {
            // The write limit lives only for this one call, so the reads that follow are not
            // capped.
            std::optional<WriteLimit> limit;
            if (c.writeLimit != 0) limit.emplace(c.writeLimit);
            result = resign(call);
        }
        EXPECT_EQ(result, c.expected);
        if (c.sameFile) {
            // When output and input are the same path, the input must keep its exact bytes.
            EXPECT_EQ(testkit::readFile(ours), oursBytes);
        } else {
            EXPECT_FALSE(testkit::fileExists(output));
        }
    }
}

TEST_F(ReSignDocumentTest, CardFailingMidSignatureLeavesNoSession) {
    start();
    const std::string input = signed_(world.rsa2048, 1);
    // Stopped after the input is made, so the engine restarts with the fault module in place of
    // the usual card.
    stop();
    auto fault = faultModule("carta");
    start(&fault);
    fault.failWith("C_Sign", CKR_DEVICE_ERROR);
    const std::string output = dir.file("out.p7m");
    EXPECT_EQ(resign(Call(&world.rsa4096, input, output, 1)), TOLM_FAIL);
    EXPECT_FALSE(testkit::fileExists(output));
    auto counters = fault.counters();
    // A failure partway through signing still closes every session and logs out every slot.
    EXPECT_EQ(counters.openSessions, 0u);
    EXPECT_EQ(counters.loggedInSlots, 0u);
}

}  // namespace
}  // namespace signingtest
