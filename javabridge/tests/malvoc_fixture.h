// The world of the JVM scenarios: one test PKI, time-stamping authority and
// remote-signing service per test program, and per test a private user
// folder with the bridge's root and a SoftHSM2 store with two cards: "Firma"
// (a qualified certificate with its key, names in UTF-8, ISO-8859-1 and
// markup) and "Vuota" (no objects).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge_home.h"
#include "jvm_run.h"
#include "pki_kit.h"
#include "remote_service.h"
#include "rootdb_kit.h"
#include "softhsm.h"
#include "tsa_server.h"

namespace malvoctest {

// The TSA's account: a password beyond ASCII shows that it reaches the
// service as the Java caller wrote it.
inline const char* const kTsaUser = "marca";
inline const char* const kTsaPassword = "p\xC3\xA4sswort-\xF0\x9D\x84\x9E";
inline const char* const kCardKeyId = "firma01";

class MalvocTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Every answer of a run, checked clean; fails the test when it is not.
    JvmRun run(const std::vector<Call>& calls, const JvmOptions& options = {});

    static testkit::remote::RemoteService& service() { return *service_; }
    static testkit::TsaServer& tsa() { return *tsa_; }
    static const testkit::Credential& cardCert() { return *cardCert_; }
    // The authority's root (PEM), for openssl ts -verify.
    static std::string tsaRootPath() { return suiteDir_->file("tsa-root.pem"); }
    static std::string remoteUrl() { return service_->url(); }
    static const std::string& remoteUser() { return testkit::remote::RemoteService::account().user; }
    static const std::string& remotePassword() { return testkit::remote::RemoteService::account().password; }

    std::string cardSlot() const;
    const testkit::pkcs11::Token& card() const { return card_; }

    // A document of some kilobytes at path, its bytes.
    static std::string writeDocument(const std::string& path);

    // Parameters of GetTimeMark for the test authority, transport settings null.
    static std::vector<Param> timeMarkParams(const std::string& file, const std::string& out, int digest = 1);

    BridgeHome home_;
    std::unique_ptr<testkit::pkcs11::SoftHsm> hsm_;

private:
    static testkit::TempDir* suiteDir_;
    static testkit::Credential* root_;
    static testkit::Credential* cardCert_;
    static testkit::Credential* tsaRoot_;
    static testkit::TsaServer* tsa_;
    static testkit::remote::RemoteService* service_;
    testkit::pkcs11::Token card_{"Firma", "12345678", "87654321"};
};

// Skips a test that needs what a build with real trust anchors lacks.
#define SKIP_WITHOUT_TEST_TRUST()                                                                  \
    if (!testkit::rootdb::testAnchorAvailable() || !testkit::remote::RemoteService::rootTrusted()) \
    GTEST_SKIP() << "built with a real root database anchor or root.cer integrity value"

}  // namespace malvoctest
