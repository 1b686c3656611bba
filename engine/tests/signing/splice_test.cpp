// Re-signing and counter-signing insert our elements and change no other
// byte: for every interop envelope and every form other suites write, the
// structural diff shows only our elements, each last in its place (the
// certificates, when created, after the content), every old verdict and
// record holds, and the new signer or counter-signer verifies with a reader
// that is not ours.
#include <algorithm>

#include "envelope_kit.h"
#include "signing_fixture.h"
#include "structural_diff.h"
#include "write_limit.h"

#include <filesystem>

namespace signingtest {
namespace {

namespace der = testkit::der;

const std::string kSplicedContent = "Relazione tecnica, versione finale\n" + std::string(5000, 'r');

struct Form {
    std::string name;
    std::string path;
    bool attachedData;  // re-signing takes it
};

int goodCounterSignatures(const std::string& path) {
    const testkit::ProgramResult checked = testkit::cms::checkCounterSignatures(path);
    int good = 0;
    for (size_t at = 0; (at = checked.output.find(" ok\n", at)) != std::string::npos; ++at) ++good;
    return good;
}

bool opensslReads(const std::string& path) { return testkit::cms::opensslVerify(path, {"", false, ""}).exitCode == 0; }

class SpliceTest : public SigningTest {
protected:
    // The forms, each in a file of its own.
    std::vector<Form> forms() {
        std::vector<Form> all;
        const std::string interop = OSTROVA_INTEROP_DIR;
        for (const char* name :
             {"CAdES-BpB-att-SHA3_256-SHA256withRSA.p7m", "FD1-FD2-FEA.pdf.p7m", "Signature-C-BES-4.p7m",
              "Signature-C-HU_MIC-1.p7m", "Signature-CBp-B-1.p7m", "cades-broken-sig-tst.p7m",
              "cades-double-signing-time.p7m", "cms-no-sign-cert.p7m", "counterSig.p7m"})
            all.push_back({name, interop + "/" + name, true});

        const Credential a = world.root.issue(testkit::signerSpec("Anna", "Verdi", "VRDNNA70A41H501X"));
        const Credential b = world.root.issue(testkit::signerSpec("Bruno", "Neri", "NREBRN70A01H501X"));
        a.writeCertPem(dir.file("a.pem"));
        a.writeKeyPem(dir.file("a.key"));
        b.writeCertPem(dir.file("b.pem"));
        b.writeKeyPem(dir.file("b.key"));
        testkit::writeFile(dir.file("content.txt"), kSplicedContent);
        auto opensslSign = [&](const std::string& name, std::vector<std::string> extra, bool twoSigners = false) {
            std::vector<std::string> command = {"openssl",
                                                "cms",
                                                "-sign",
                                                "-binary",
                                                "-nodetach",
                                                "-outform",
                                                "DER",
                                                "-in",
                                                dir.file("content.txt"),
                                                "-signer",
                                                dir.file("a.pem"),
                                                "-inkey",
                                                dir.file("a.key")};
            if (twoSigners) command.insert(command.end(), {"-signer", dir.file("b.pem"), "-inkey", dir.file("b.key")});
            command.insert(command.end(), extra.begin(), extra.end());
            command.insert(command.end(), {"-out", dir.file(name)});
            testkit::runProgramOrThrow(command);
            return dir.file(name);
        };
        const std::string plain = opensslSign("plain.p7m", {});
        all.push_back({"issuer and serial, DER", plain, true});
        all.push_back({"two parallel signers", opensslSign("two.p7m", {}, true), true});
        all.push_back({"signer named by subject key identifier", opensslSign("keyid.p7m", {"-keyid"}), true});
        all.push_back({"BER, indefinite lengths, constructed content", opensslSign("ber.p7m", {"-stream"}), true});
        all.push_back(
            {"TSTInfo content", opensslSign("tst.p7m", {"-econtent_type", "1.2.840.113549.1.9.16.1.4"}), false});

        const std::string plainBytes = testkit::readFile(plain);
        const std::vector<std::string> fields = der::children(der::children(der::children(plainBytes).at(1)).at(0));
        auto envelopeOf = [](const std::vector<std::string>& parts) {
            std::string joined;
            for (const std::string& part : parts) joined += part;
            return der::seq(der::oid("1.2.840.113549.1.7.2") + der::tlv(0xA0, der::seq(joined)));
        };
        std::vector<std::string> withOcsp = fields;
        withOcsp.insert(
            withOcsp.begin() + 4,
            der::tlv(0xA1, der::tlv(0xA1, der::oid("1.3.6.1.5.5.7.16.2") + der::seq(der::integer(0))) +
                               der::tlv(0xA1, der::oid("1.3.6.1.5.5.7.48.1.1") + der::seq(der::integer(1)))));
        all.push_back({"OCSP entries among the revocation data", file("ocsp.p7m", envelopeOf(withOcsp)), true});
        std::vector<std::string> withChoices = fields;
        std::string certificates;
        for (const std::string& cert : der::children(fields[3])) certificates += cert;
        withChoices[3] = der::tlv(0xA0, certificates + der::tlv(0xA2, der::integer(2)) +
                                            der::tlv(0xA3, der::oid("1.2.3.4") + der::octets("altro")));
        all.push_back({"attribute and other certificate choices", file("choices.p7m", envelopeOf(withChoices)), true});
        std::vector<std::string> noCertificates = fields;
        noCertificates.erase(noCertificates.begin() + 3);
        all.push_back({"no certificates", file("nocerts.p7m", envelopeOf(noCertificates)), true});
        std::vector<std::string> detached = fields;
        detached[2] = der::seq(der::oid("1.2.840.113549.1.7.1"));
        all.push_back({"detached", file("detached.p7m", envelopeOf(detached)), false});
        std::vector<std::string> structured = fields;
        std::string all5;
        for (const std::string& field : fields) all5 += field;
        structured[2] = der::seq(der::oid("1.2.840.113549.1.7.2") + der::tlv(0xA0, der::seq(all5)));
        all.push_back({"content carried PKCS#7-style", file("structured.p7m", envelopeOf(structured)), false});
        all.push_back({"trailing bytes",
                       file("trailing.p7m", testkit::readFile(opensslSign("ber2.p7m", {"-stream"})) + "coda\n"), true});
        return all;
    }

    // Only our elements were inserted, each the last of its parent but a
    // created certificates field, and one of them holds needle.
    void expectOnlyOurs(const std::string& input, const std::string& output, size_t minimum, size_t maximum,
                        const std::string& needle) {
        const SpliceDiff diff = diffSplice(testkit::readFile(input), testkit::readFile(output));
        EXPECT_TRUE(diff.kept) << diff.why;
        EXPECT_GE(diff.inserted.size(), minimum);
        EXPECT_LE(diff.inserted.size(), maximum);
        int holdingNeedle = 0;
        for (const InsertedElement& element : diff.inserted) {
            const bool createdCertificates = static_cast<unsigned char>(element.bytes[0]) == 0xA0;
            EXPECT_TRUE(element.atEnd || createdCertificates);
            holdingNeedle += element.bytes.find(needle) != std::string::npos;
        }
        EXPECT_EQ(holdingNeedle, 1);
    }
};

// Old records of a counter-signed envelope: depth first, ours comes right
// after the target's last descendant, so later records move up by one.
void expectOldRecordsKept(const Verified& before, const Verified& after, int target, int added) {
    ASSERT_EQ(after.records.size(), before.records.size() + 1);
    auto moved = [added](int index) { return index >= added ? index + 1 : index; };
    for (const TOLM_SIGNER& old : before.records) {
        SCOPED_TRACE("record " + std::to_string(old.Index));
        const TOLM_SIGNER& now = after.records[static_cast<size_t>(moved(old.Index))];
        EXPECT_EQ(now.Index, moved(old.Index));
        EXPECT_EQ(now.Position, old.Position);
        EXPECT_EQ(now.TopLevel, old.TopLevel);
        EXPECT_EQ(now.ParentIndex, old.ParentIndex < 0 ? -1 : moved(old.ParentIndex));
        EXPECT_EQ(now.SignatureOk, old.SignatureOk);
        EXPECT_EQ(now.CertFound, old.CertFound);
    }
    const TOLM_SIGNER& ours = after.records[static_cast<size_t>(added)];
    EXPECT_EQ(ours.ParentIndex, target);
    EXPECT_EQ(ours.TopLevel, 0);
    EXPECT_EQ(ours.SignatureOk, 1);
    EXPECT_STREQ(ours.SignerCert.SurName, "Bianchi");
}

// Where the walk puts a new last counter-signer of target.
int nextAfterSubtree(const Verified& before, int target) {
    int last = target;
    for (const TOLM_SIGNER& record : before.records) {
        for (int up = record.ParentIndex; up >= 0; up = before.records[static_cast<size_t>(up)].ParentIndex)
            if (up == target) last = std::max(last, record.Index);
    }
    return last + 1;
}

TEST_F(SpliceTest, ReSigningKeepsEveryOtherByteVerdictAndRecord) {
    start();
    const std::string ourCert = world.rsa4096.identity.certDer();
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const std::string output = dir.file("resigned.p7m");
        std::remove(output.c_str());
        const int result = resign(Call(&world.rsa4096, form.path, output, 1));
        if (!form.attachedData) {
            EXPECT_EQ(result, TOLM_FAIL);
            EXPECT_FALSE(testkit::fileExists(output));
            continue;
        }
        ASSERT_EQ(result, TOLM_OK);
        // Our signer info, our certificate and, where it was missing, SHA-256.
        expectOnlyOurs(form.path, output, 2, 3, ourCert.substr(ourCert.size() - 64));

        const Verified before = verifyDocument(form.path);
        const Verified after = verifyDocument(output);
        ASSERT_GE(before.result, 1);
        ASSERT_EQ(after.result, before.result + 1);
        for (const TOLM_SIGNER& old : before.records) {
            const TOLM_SIGNER& now = after.records[static_cast<size_t>(old.Index)];
            EXPECT_EQ(now.Index, old.Index);
            EXPECT_EQ(now.Position, old.Position);
            EXPECT_EQ(now.ParentIndex, old.ParentIndex);
            EXPECT_EQ(now.SignatureOk, old.SignatureOk) << "record " << old.Index;
        }
        const TOLM_SIGNER& ours = after.records.back();
        EXPECT_EQ(ours.TopLevel, 1);
        EXPECT_STREQ(ours.SignerCert.SurName, "Bianchi");
        EXPECT_EQ(ours.SignatureOk, 1);
        EXPECT_EQ(after.content, before.content);
        EXPECT_EQ(opensslReads(output), opensslReads(form.path));
        // The new signer alone, with every CAdES check openssl makes.
        const std::string alone = file("alone.p7m", withOnlyLastSigner(testkit::readFile(output)));
        const testkit::ProgramResult checked = opensslVerify(alone, true);
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }
}

TEST_F(SpliceTest, CounterSigningKeepsEveryOtherByteVerdictAndRecord) {
    start();
    const std::string ourCert = world.rsa4096.identity.certDer();
    const std::string counterOid = der::oid("1.2.840.113549.1.9.6");
    for (const Form& form : forms()) {
        SCOPED_TRACE(form.name);
        const Verified original = verifyDocument(form.path);
        ASSERT_GE(original.result, 1);
        // A top-level signer; ours beneath it; and, where the envelope has
        // one, another producer's counter-signer (key identifier or issuer
        // and serial).
        std::string input = form.path;
        for (size_t step = 0; step < 3; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            int target = 0;
            if (step == 1) target = nextAfterSubtree(original, 0);  // ours of step 0
            if (step == 2) {
                if (original.result < 2 || original.records[1].TopLevel != 0) break;
                input = form.path;
                target = 1;
            }
            const Verified shown = verifyDocument(input);
            const std::string output = dir.file("counter" + std::to_string(step) + ".p7m");
            ASSERT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), target), TOLM_OK);
            // Our certificate goes in once: from step 1 on it is carried.
            const size_t inserted = testkit::readFile(input).find(ourCert) == std::string::npos ? 2 : 1;
            expectOnlyOurs(input, output, inserted, inserted, counterOid);
            const std::string written = testkit::readFile(output);
            EXPECT_EQ(written.find(ourCert, written.find(ourCert) + 1), std::string::npos);

            const Verified after = verifyDocument(output);
            expectOldRecordsKept(shown, after, target, nextAfterSubtree(shown, target));
            EXPECT_EQ(goodCounterSignatures(output), goodCounterSignatures(input) + 1);
            EXPECT_EQ(opensslReads(output), opensslReads(input));
            input = output;
        }
    }
}

TEST_F(SpliceTest, FullDiskLeavesTheOldFileAndNothingElse) {
    start();
    // Beside a small envelope, one whose content the disk fills up in the
    // middle of, while it is being hashed on its way (DER, and BER in
    // pieces).
    const std::string big = dir.file("big.txt");
    testkit::writeFile(big, std::string(size_t{3} << 20, 'g'));
    const std::string bigDer = dir.file("big.p7m");
    ASSERT_EQ(sign(Call(&world.rsa2048, big, bigDer, 1)), TOLM_OK);
    const Credential other = world.root.issue(testkit::signerSpec("Paolo", "Gialli", "GLLPLA70A01H501X"));
    other.writeCertPem(dir.file("other.pem"));
    other.writeKeyPem(dir.file("other.key"));
    const std::string bigBer = dir.file("big-ber.p7m");
    ASSERT_EQ(
        testkit::runProgram({"openssl", "cms", "-sign", "-binary", "-nodetach", "-stream", "-outform", "DER", "-in",
                             big, "-signer", dir.file("other.pem"), "-inkey", dir.file("other.key"), "-out", bigBer})
            .exitCode,
        0);
    std::remove(big.c_str());
    struct Case {
        const char* name;
        std::string input;
        rlim_t limit;
    };
    const Case cases[] = {
        {"small envelope", forms().front().path, 4096},
        {"in the content, DER", bigDer, rlim_t{3} << 19},
        {"in the content, BER pieces", bigBer, rlim_t{3} << 19},
        {"behind the content", bigDer, (rlim_t{3} << 20) + 512},
    };
    const std::string output = file("old.p7m", "an older file of that name\n");
    auto entries = [this] {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) count += entry.exists();
        return count;
    };
    const size_t before = entries();
    for (const Case& c : cases) {
        for (const bool counter : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (counter ? ", counter-signing" : ", re-signing"));
            int result;
            {
                WriteLimit limit(c.limit);
                const Call call(&world.rsa2048, c.input, output, 1);
                result = counter ? counterSign(call, 0) : resign(call);
            }
            EXPECT_EQ(result, TOLM_FAIL);
            EXPECT_EQ(testkit::readFile(output), "an older file of that name\n");
            EXPECT_EQ(entries(), before);
        }
    }
}

TEST_F(SpliceTest, BentEnvelopesAreRefusedOrSplicedInPlace) {
    // Each byte of the signer infos of a BER envelope with a counter-signer,
    // bent in turn: the map must agree with the walk or refuse, never
    // splice at the wrong place.
    start();
    const std::string base = dir.file("base.p7m");
    const Form ber = forms()[12];
    ASSERT_EQ(ber.name, "BER, indefinite lengths, constructed content");
    ASSERT_EQ(counterSign(Call(&world.rsa2048, ber.path, base, 1), 0), TOLM_OK);
    const std::string bytes = testkit::readFile(base);
    const size_t from = bytes.size() > 900 ? bytes.size() - 900 : 0;
    int spliced = 0, refused = 0;
    for (size_t at = from; at < bytes.size(); at += 7) {
        SCOPED_TRACE(at);
        std::string bent = bytes;
        bent[at] = static_cast<char>(bent[at] ^ 0x41);
        const std::string input = file("bent.p7m", bent);
        const std::string output = dir.file("bent.out.p7m");
        std::remove(output.c_str());
        if (counterSign(Call(&world.rsa2048, input, output, 1), 0) != TOLM_OK) {
            EXPECT_FALSE(testkit::fileExists(output));
            ++refused;
            continue;
        }
        ++spliced;
        const SpliceDiff diff = diffSplice(bent, testkit::readFile(output));
        EXPECT_TRUE(diff.kept) << diff.why;
        // The counter-signature, and the certificate unless a bend left its
        // copy from the first counter-signing whole.
        EXPECT_EQ(diff.inserted.size(), bent.find(world.rsa2048.identity.certDer()) == std::string::npos ? 2u : 1u);
    }
    EXPECT_GT(spliced, 0);
    EXPECT_GT(refused, 0);
}

// Bytes that read as no element (a header claiming more than is left)
// behind the last element of what a counter-signature is appended to, or of
// an element around it: the walk and the map stop there, so what we append
// would never be read. Refused with nothing written; verification reads the
// same bytes as before, and a splice whose path does not pass them goes on.
TEST_F(SpliceTest, UnreadableBytesOnTheSplicePathAreRefused) {
    start();
    const std::string clean =
        file("countersig.p7m", testkit::readFile(std::string(OSTROVA_INTEROP_DIR) + "/counterSig.p7m"));
    // ContentInfo, [0], SignedData, signer infos, the signer, its unsigned
    // attributes, the countersignature, its values, the counter-signer.
    const std::vector<int> counterSigner = {1, 0, -1, 0, -1, -1, 1, 0};
    const auto below = [&counterSigner](std::vector<int> more) {
        std::vector<int> path = counterSigner;
        path.insert(path.end(), more.begin(), more.end());
        return path;
    };
    // Ours beneath the other producer's counter-signer: record 2, two levels
    // down, in a countersignature attribute last among its attributes.
    const std::string deeper = dir.file("deeper.p7m");
    ASSERT_EQ(counterSign(Call(&world.rsa2048, clean, deeper, 1), 1), TOLM_OK);
    const std::string cleanBytes = testkit::readFile(clean), deeperBytes = testkit::readFile(deeper);
    const std::string noElement = der::fromHex("04 05 00");
    const std::string truncated = der::fromHex("30 08 06 03 2A 03 04");

    struct Case {
        const char* name;
        std::string bytes;
        std::string readsLike;  // the envelope verification must see in it
        int target;
        bool refused;
    };
    const std::string behindAttributes = appendInside(cleanBytes, below({-1}), noElement);
    const Case cases[] = {
        {"behind the counter-signer's attributes", behindAttributes, clean, 1, true},
        {"there, its signer counter-signed", behindAttributes, clean, 0, false},
        {"behind the value set holding ours", appendInside(deeperBytes, below({-1, -1, 1}), noElement), deeper, 2,
         true},
        {"behind the attribute holding ours", appendInside(deeperBytes, below({-1, -1}), truncated), deeper, 2, true},
        {"there, the counter-signer above ours counter-signed", appendInside(deeperBytes, below({-1, -1}), truncated),
         deeper, 1, false},
    };
    const auto entries = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = file("unreadable.p7m", c.bytes);
        const std::string output = dir.file("unreadable.out.p7m");
        std::remove(output.c_str());
        const Verified expected = verifyDocument(c.readsLike);
        const Verified shown = verifyDocument(input);
        ASSERT_EQ(shown.result, expected.result);
        for (size_t i = 0; i < shown.records.size(); ++i) {
            EXPECT_EQ(shown.records[i].ParentIndex, expected.records[i].ParentIndex) << i;
            EXPECT_EQ(shown.records[i].SignatureOk, expected.records[i].SignatureOk) << i;
            EXPECT_EQ(shown.records[i].CertFound, expected.records[i].CertFound) << i;
        }
        const std::vector<std::string> before = entries();
        const int result = counterSign(Call(&world.rsa4096, input, output, 1), c.target);
        if (c.refused) {
            EXPECT_EQ(result, TOLM_FAIL);
            EXPECT_FALSE(testkit::fileExists(output));
            EXPECT_EQ(entries(), before);
            continue;
        }
        ASSERT_EQ(result, TOLM_OK);
        const Verified after = verifyDocument(output);
        expectOldRecordsKept(shown, after, c.target, nextAfterSubtree(shown, c.target));
        const SpliceDiff diff = diffSplice(c.bytes, testkit::readFile(output));
        EXPECT_TRUE(diff.kept) << diff.why;
    }
    // Re-signing appends nowhere near them.
    const std::string resigned = dir.file("resigned.p7m");
    ASSERT_EQ(resign(Call(&world.rsa2048, file("unreadable.p7m", behindAttributes), resigned, 1)), TOLM_OK);
    EXPECT_EQ(verifyDocument(resigned).result, verifyDocument(clean).result + 1);
}

// A counter-signer whose last field is a primitive [1]: the walk takes it
// for its (empty) unsigned attributes, the map for just another field, and
// both list it. Counter-signed, it would get a second [1] after the first,
// which the walk reads as no signer at all: the read-back of the output
// finds the target and ours missing, and nothing is written.
TEST_F(SpliceTest, AnOutputTheWalkReadsOtherwiseIsNotWritten) {
    start();
    const std::string clean =
        file("countersig.p7m", testkit::readFile(std::string(OSTROVA_INTEROP_DIR) + "/counterSig.p7m"));
    const std::string deeper = dir.file("deeper.p7m");
    ASSERT_EQ(counterSign(Call(&world.rsa2048, clean, deeper, 1), 1), TOLM_OK);
    // ... the counter-signer, its unsigned attributes, ours, its values, ours.
    const std::vector<int> ours = {1, 0, -1, 0, -1, -1, 1, 0, -1, -1, 1, 0};
    const std::string input = file("bracket.p7m", appendInside(testkit::readFile(deeper), ours, der::fromHex("81 00")));
    const Verified shown = verifyDocument(input);
    ASSERT_EQ(shown.result, 3);
    EXPECT_EQ(shown.records[2].ParentIndex, 1);
    EXPECT_EQ(shown.records[2].SignatureOk, 1);

    const std::string output = dir.file("bracket.out.p7m");
    EXPECT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), 2), TOLM_FAIL);
    EXPECT_FALSE(testkit::fileExists(output));
    // Its parent, whose attributes hold it, is still counter-signed.
    ASSERT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), 1), TOLM_OK);
    const Verified after = verifyDocument(output);
    expectOldRecordsKept(shown, after, 1, nextAfterSubtree(shown, 1));
}

}  // namespace
}  // namespace signingtest
