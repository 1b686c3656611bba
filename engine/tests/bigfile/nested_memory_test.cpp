// Counter-signatures nested deep around one large unsigned attribute, as a
// hostile sender would make them: the verification, and a counter-signature
// of a record deep inside, each run in a process of its own (the bigfile
// tool), must stay within a small multiple of the file in memory, whatever
// the depth, in a form both decoders read and in one only CMS reads.
#include <openssl/x509.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <stdexcept>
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

struct Nesting {
    testkit::Credential root = testkit::makeRoot("Ostrova Test Nesting CA");
    testkit::Credential alice = root.issue(testkit::signerSpec("Alice", "Rossi", "RSSLCA80A41H501X"));
    testkit::Credential bruno = root.issue(testkit::signerSpec("Bruno", "Bianchi", "BNCBRN75B02F205Y"));

    // A signer with a chain of kDepth counter-signatures around the padding.
    halvard::PKCS7Ptr envelope() const {
        env::EnvelopeSpec spec;
        spec.content = "contratto";
        spec.signers = {&alice};
        halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
        env::attachCounterSignatureChain(p7.get(), bruno, kDepth, kPadding);
        return p7;
    }
};

// A card with an identity of the root's, and an installation naming it.
struct Card {
    explicit Card(const Nesting& nesting, const testkit::TempDir& dir) : installation(dir.file("root")) {
        hsm.createToken(token);
        holder = testkit::cms::addCardIdentity(hsm, token, "01", nesting.root,
                                               testkit::signerSpec("Carla", "Neri", "NRECRL70C43H501Z"));
        testkit::pkcs11::writeTokenList(installation, {{"SoftHSM", testkit::pkcs11::kSoftHsmModule}});
    }
    // The tool's counter-signature by the card of record index.
    testkit::bigfile::ToolRun counterSign(const std::string& input, const std::string& output, const char* index) {
        return runTool({"countersign", installation, std::to_string(hsm.slotOf(token.label)), "0", "01", token.pin,
                        input, output, index, "1"});
    }

    testkit::pkcs11::SoftHsm hsm;
    testkit::pkcs11::Token token{"Nidi", "12345678", "87654321"};
    testkit::Credential holder;
    std::string installation;
};

// The same envelope with an OCSP response among the revocation data: a
// form only CMS reads.
std::string cmsOnly(const std::string& envelope) {
    namespace der = testkit::der;
    std::vector<std::string> fields = der::children(der::children(der::children(envelope).at(1)).at(0));
    if (fields.size() != 5) throw std::runtime_error("unexpected SignedData fields");
    fields.insert(fields.begin() + 4,
                  der::tlv(0xA1, der::tlv(0xA1, der::oid("1.3.6.1.5.5.7.48.1.1") + der::seq(der::integer(0)))));
    std::string signedData;
    for (const std::string& field : fields) signedData += field;
    return der::seq(der::oid("1.2.840.113549.1.7.2") + der::tlv(0xA0, der::seq(signedData)));
}

TEST(NestedCounterSignatures, VerificationAndCounterSigningStayWithinThreeTimesTheFile) {
    const Nesting nesting;
    for (const bool onlyCms : {false, true}) {
        SCOPED_TRACE(onlyCms ? "a form only CMS reads" : "as the PKCS#7 encoder writes it");
        testkit::TempDir dir;
        const std::string envelope = dir.file("nested.p7m");
        {
            halvard::PKCS7Ptr p7 = nesting.envelope();
            const std::string bytes = env::der(p7.get());
            p7.reset();
            testkit::writeFile(envelope, onlyCms ? cmsOnly(bytes) : bytes);
        }
        ASSERT_GT(fileKib(envelope), static_cast<long>(kPadding / 1024));

        // 50 records: the top-level signer and the first 49 levels.
        testkit::bigfile::ToolRun run = runTool({"verify", envelope, dir.file("content.txt"), "0"});
        EXPECT_EQ(run.result, 50) << run.output;
        EXPECT_EQ(run.signature, 1) << run.output;
        EXPECT_GT(run.peakKib, 0) << run.output;
        EXPECT_LT(run.peakKib, boundKib(envelope)) << run.output;

        // A counter-signature by a card of the record at depth 50, in either
        // form.
        Card card(nesting, dir);
        testkit::ScopedEnv userFolder("USERPROFILE", dir.path().c_str());
        const std::string countersigned = dir.file("countersigned.p7m");
        run = card.counterSign(envelope, countersigned, "50");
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
            if (r.SignerCert.CommonName == commonNameOf(card.holder)) {
                ++added;
                EXPECT_EQ(r.ParentIndex, 50);
            }
        }
        EXPECT_EQ(added, 1);
    }
}

}  // namespace
