// tessut "s" with a key that wants the PIN at every use, on each PKCS#11
// implementation the tests have (SoftHSM2, opencryptoki's soft token): the
// console tool signs, and a wrong PIN is its "error".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card_store.h"
#include "cms_kit.h"
#include "desktop_installation.h"
#include "pki_kit.h"
#include "run_program.h"

namespace tessuttest {
namespace {

using testkit::pkcs11::CardStoreKind;

// Each instance opens one PKCS#11 store kind and makes a fresh token with signing identity "02"
// under its own root. Its installation's token list names that store's module alone. A store kind
// the machine lacks skips the test.
class TessutCardModules : public ::testing::TestWithParam<CardStoreKind> {
protected:
    void SetUp() override {
        store_ = testkit::pkcs11::openCardStore(GetParam());
        if (!store_->skipReason().empty()) GTEST_SKIP() << store_->skipReason();
        store_->createToken(token_);
        slot_ = std::to_string(store_->slotOf(token_.label));
        root_ = testkit::makeRoot("Ostrova Test Carte CA");
        // Key id "02" is the certificate operand that sign() passes.
        signer_ = testkit::cms::addCardIdentity(*store_, token_, "02", root_,
                                                testkit::signerSpec("Anna", "Ogni", "GNONNA80A41H501X"), 2048, true);
        testkit::DesktopInstallation::Options options;
        options.roots = {&root_};
        options.tokens = std::vector<testkit::pkcs11::TokenEntry>{{"Carta", store_->modulePath()}};
        installation_ = std::make_unique<testkit::DesktopInstallation>(options);
        testkit::writeFile(installation_->file("doc.txt"), "Contratto di prova\n");
        testkit::writeFile(installation_->file("root.pem"), root_.certPem());
    }

    // The PIN goes in as one line on standard input and the last operand is "-", so tessut reads
    // the PIN from there. Token index "0" is within the installation's single listed module.
    testkit::ProgramOutput sign(const std::string& pin) const {
        testkit::ProgramRun how;
        how.input = pin + "\n";
        how.folder = installation_->file("");
        how.setEnv = {{"OSTROVA_REGISTRY_FILE", installation_->registryFile()},
                      {"USERPROFILE", installation_->home()},
                      {"HOME", installation_->home()}};
        return testkit::runProgram({TESSUT_PROGRAM, "s", "doc.txt", "doc.p7m", "02", slot_, "0", "-"}, how);
    }

    std::unique_ptr<testkit::pkcs11::CardStore> store_;
    testkit::pkcs11::Token token_{"Firma", "12345678", "13572468"};
    std::string slot_;
    testkit::Credential root_;
    testkit::Credential signer_;
    std::unique_ptr<testkit::DesktopInstallation> installation_;
};

TEST_P(TessutCardModules, AKeyThatWantsThePinAtEveryUseSigns) {
    // A PIN other than token_.pin: the refusal must print "error", exit 1 and leave no envelope.
    const testkit::ProgramOutput refused = sign("87878787");
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(refused.out, "error");
    EXPECT_FALSE(testkit::fileExists(installation_->file("doc.p7m")));

    // The same installation then signs with the right PIN, so the refused attempt must not stop a
    // later use of the key. openssl checks the envelope against the root and extracts its content.
    const testkit::ProgramOutput signedDoc = sign(token_.pin);
    ASSERT_EQ(signedDoc.exitCode, 0) << signedDoc.out << signedDoc.err;
    const testkit::ProgramResult verified = testkit::cms::opensslVerify(
        installation_->file("doc.p7m"), {installation_->file("root.pem"), true, installation_->file("content.out")});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(testkit::readFile(installation_->file("content.out")), "Contratto di prova\n");
}

// One instance per store kind, named by CardStoreKindName.
INSTANTIATE_TEST_SUITE_P(Modules, TessutCardModules, ::testing::ValuesIn(testkit::pkcs11::cardStoreKinds()),
                         testkit::pkcs11::CardStoreKindName());

}  // namespace
}  // namespace tessuttest
