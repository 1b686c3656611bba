// The card road in a real JVM on each PKCS#11 implementation the tests have
// (SoftHSM2, opencryptoki's soft token), with a key that wants the PIN at
// every use: init, release and init again in one JVM (a module that cannot
// be unloaded and loaded again must not bring the JVM down), then a card
// signature through remotesign, whose token index takes the URL's place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge_home.h"
#include "card_store.h"
#include "cms_kit.h"
#include "halvard.h"
#include "jvm_run.h"
#include "pki_kit.h"
#include "rootdb_kit.h"

namespace malvoctest {
namespace {

using testkit::pkcs11::CardStoreKind;

class MalvocCardModules : public ::testing::TestWithParam<CardStoreKind> {
protected:
    void SetUp() override {
        store_ = testkit::pkcs11::openCardStore(GetParam());
        if (!store_->skipReason().empty()) GTEST_SKIP() << store_->skipReason();
        store_->createToken(token_);
        slot_ = std::to_string(store_->slotOf(token_.label));
        root_ = testkit::makeRoot("Ostrova Java Test Carte CA");
        testkit::cms::addCardIdentity(*store_, token_, "02", root_,
                                      testkit::signerSpec("Anna", "Ogni", "GNONNA80A41H501X"), 2048, true);
        home_.writeTokenList({{"Carta", store_->modulePath()}});
        if (testkit::rootdb::testAnchorAvailable()) home_.writeRootDb({root_.cert()});
        testkit::writeFile(home_.work("root.pem"), root_.certPem());
    }

    std::unique_ptr<testkit::pkcs11::CardStore> store_;
    testkit::pkcs11::Token token_{"Firma", "12345678", "13572468"};
    std::string slot_;
    testkit::Credential root_;
    BridgeHome home_;
};

TEST_P(MalvocCardModules, InitReleaseInitThenACardSignature) {
    const std::string document = home_.work("documento.txt");
    testkit::writeFile(document, "Contratto di prova\n");
    const std::string refused = home_.work("rifiutato.p7m");
    const std::string signedPath = home_.work("firmato.p7m");
    const std::vector<Call> calls = {
        {"init", {}},
        {"release", {}},
        {"init", {}},
        {"remotesign", {document, refused, "0", "02", slot_, "87878787", "", kNull, "0", kNull}},
        {"remotesign", {document, signedPath, "0", "02", slot_, token_.pin, "", kNull, "0", kNull}},
        {"release", {}},
    };
    const JvmRun run = runJvm(calls);
    expectCleanRun(run, calls.size());
    ASSERT_EQ(run.answers.size(), calls.size()) << run.output;
    for (size_t i : {0, 1, 2, 5}) EXPECT_EQ(run.answers[i].number(), TOLM_OK) << run.answers[i].method;
    EXPECT_EQ(run.answers[3].number(), TOLM_LOGIN_REFUSED);
    EXPECT_FALSE(testkit::fileExists(refused));
    EXPECT_EQ(run.answers[4].number(), TOLM_OK);
    const testkit::ProgramResult verified =
        testkit::cms::opensslVerify(signedPath, {home_.work("root.pem"), true, home_.work("contenuto.out")});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(testkit::readFile(home_.work("contenuto.out")), "Contratto di prova\n");
}

INSTANTIATE_TEST_SUITE_P(Modules, MalvocCardModules, ::testing::ValuesIn(testkit::pkcs11::cardStoreKinds()),
                         testkit::pkcs11::CardStoreKindName());

}  // namespace
}  // namespace malvoctest
