// Counter-signatures nested deep around one large unsigned attribute, as a
// hostile sender would make them: the verification, and a counter-signature
// of a record deep inside, each run in a process of its own (the bigfile
// tool), must stay within a small multiple of the file in memory, whatever
// the depth.
#include <openssl/x509.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cms_kit.h"
#include "engine_fixture.h"
#include "envelope_kit.h"
#include "halvard.h"
#include "pki_kit.h"
#include "scoped_env.h"
#include "softhsm.h"
#include "temp_dir.h"
#include "tool_run.h"

namespace {

namespace env = testkit::envelope;
using testkit::bigfile::runTool;

constexpr int kDepth = 100;
constexpr size_t kPadding = 16u << 20;

std::string commonNameOf(const testkit::Credential& holder) {
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(holder.cert()), NID_commonName, name, sizeof name);
    return name;
}

long fileKib(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size / 1024) : -1;
}

// Three times the file, and room for the libraries and the token module.
long boundKib(const std::string& path) { return 3 * fileKib(path) + 32 * 1024; }

TEST(NestedCounterSignatures, VerificationAndCounterSigningStayWithinThreeTimesTheFile) {
    testkit::TempDir dir;
    const testkit::Credential root = testkit::makeRoot("Ostrova Test Nesting CA");
    const testkit::Credential alice = root.issue(testkit::signerSpec("Alice", "Rossi", "RSSLCA80A41H501X"));
    const testkit::Credential bruno = root.issue(testkit::signerSpec("Bruno", "Bianchi", "BNCBRN75B02F205Y"));
    env::EnvelopeSpec spec;
    spec.content = "contratto";
    spec.signers = {&alice};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    env::attachCounterSignatureChain(p7.get(), bruno, kDepth, kPadding);
    const std::string envelope = dir.file("nested.p7m");
    testkit::writeFile(envelope, env::der(p7.get()));
    p7.reset();
    ASSERT_GT(fileKib(envelope), static_cast<long>(kPadding / 1024));

    // 50 records: the top-level signer and the first 49 levels.
    testkit::bigfile::ToolRun run = runTool({"verify", envelope, dir.file("content.txt"), "0"});
    EXPECT_EQ(run.result, 50) << run.output;
    EXPECT_EQ(run.signature, 1) << run.output;
    EXPECT_GT(run.peakKib, 0) << run.output;
    EXPECT_LT(run.peakKib, boundKib(envelope)) << run.output;

    // A counter-signature by a card of the record at depth 50.
    testkit::pkcs11::SoftHsm hsm;
    testkit::pkcs11::Token card{"Nidi", "12345678", "87654321"};
    hsm.createToken(card);
    const testkit::Credential holder =
        testkit::cms::addCardIdentity(hsm, card, "01", root, testkit::signerSpec("Carla", "Neri", "NRECRL70C43H501Z"));
    const std::string installation = dir.file("root");
    testkit::pkcs11::writeTokenList(installation, {{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    testkit::ScopedEnv userFolder("USERPROFILE", dir.path().c_str());
    const std::string countersigned = dir.file("countersigned.p7m");
    run = runTool({"countersign", installation, std::to_string(hsm.slotOf(card.label)), "0", "01", card.pin, envelope,
                   countersigned, "50", "1"});
    EXPECT_EQ(run.result, TOLM_OK) << run.output;
    EXPECT_LT(run.peakKib, boundKib(envelope)) << run.output;

    // Every signature of the chain still verifies, and the new one sits
    // under record 50 beside the rest of the chain.
    std::vector<TOLM_SIGNER> records(kDepth + 5);
    const int count = Tolm_VerifyDocument(nullptr, countersigned.c_str(), dir.file("content2.txt").c_str(), nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          static_cast<int>(records.size()), 0, records.data());
    ASSERT_EQ(count, kDepth + 2);
    int added = 0;
    for (int i = 0; i < count; ++i) {
        const TOLM_SIGNER& r = records[static_cast<size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.SignatureOk, 1);
        if (r.SignerCert.CommonName == commonNameOf(holder)) {
            ++added;
            EXPECT_EQ(r.ParentIndex, 50);
        }
    }
    EXPECT_EQ(added, 1);
}

// The same chain in a form only CMS reads (an OCSP response among the
// revocation data): the walk keeps its bound, and counter-signing refuses
// it in bounded memory, leaving no output.
TEST(NestedCounterSignatures, CmsOnlyFormStaysWithinTheBoundAndIsRefused) {
    namespace der = testkit::der;
    testkit::TempDir dir;
    const testkit::Credential root = testkit::makeRoot("Ostrova Test Nesting CA");
    const testkit::Credential alice = root.issue(testkit::signerSpec("Alice", "Rossi", "RSSLCA80A41H501X"));
    const testkit::Credential bruno = root.issue(testkit::signerSpec("Bruno", "Bianchi", "BNCBRN75B02F205Y"));
    env::EnvelopeSpec spec;
    spec.content = "contratto";
    spec.signers = {&alice};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    env::attachCounterSignatureChain(p7.get(), bruno, kDepth, kPadding);
    std::vector<std::string> fields = der::children(der::children(der::children(env::der(p7.get())).at(1)).at(0));
    p7.reset();
    ASSERT_EQ(fields.size(), 5u);  // version, algorithms, content, certificates, signers
    fields.insert(fields.begin() + 4,
                  der::tlv(0xA1, der::tlv(0xA1, der::oid("1.3.6.1.5.5.7.48.1.1") + der::seq(der::integer(0)))));
    std::string signedData;
    for (const std::string& field : fields) signedData += field;
    const std::string envelope = dir.file("nested-cms.p7m");
    testkit::writeFile(envelope,
                       der::seq(der::oid("1.2.840.113549.1.7.2") + der::tlv(0xA0, der::seq(signedData))));
    fields.clear();

    testkit::bigfile::ToolRun run = runTool({"verify", envelope, dir.file("content.txt"), "0"});
    EXPECT_EQ(run.result, 50) << run.output;
    EXPECT_EQ(run.signature, 1) << run.output;
    EXPECT_LT(run.peakKib, boundKib(envelope)) << run.output;

    testkit::pkcs11::SoftHsm hsm;
    testkit::pkcs11::Token card{"Nidi", "12345678", "87654321"};
    hsm.createToken(card);
    testkit::cms::addCardIdentity(hsm, card, "01", root, testkit::signerSpec("Carla", "Neri", "NRECRL70C43H501Z"));
    const std::string installation = dir.file("root");
    testkit::pkcs11::writeTokenList(installation, {{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    testkit::ScopedEnv userFolder("USERPROFILE", dir.path().c_str());
    const std::string countersigned = dir.file("countersigned.p7m");
    run = runTool({"countersign", installation, std::to_string(hsm.slotOf(card.label)), "0", "01", card.pin, envelope,
                   countersigned, "50", "1"});
    EXPECT_EQ(run.result, TOLM_FAIL) << run.output;
    EXPECT_LT(run.peakKib, boundKib(envelope)) << run.output;
    EXPECT_FALSE(testkit::fileExists(countersigned));
}

}  // namespace
