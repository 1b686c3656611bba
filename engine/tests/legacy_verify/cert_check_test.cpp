// The older certificate check against the older root lookup, and the root
// the older revocation checks run against.
#include <ctime>

#include "halvard.h"
#include "legacy_fixture.h"
#include "verify/legacy_checks.h"

namespace legacytest {
namespace {

using testkit::CertSpec;
using testkit::Credential;

class LegacyCertCheckTest : public LegacyTest {
protected:
    void SetUp() override {
        LegacyTest::SetUp();
        SKIP_WITHOUT_TEST_ANCHOR();
        trustRoots({root_});
    }
};

TEST_F(LegacyCertCheckTest, EveryCodeOfTheCheck) {
    const time_t now = time(nullptr);
    // The root's name and key identifier, another key.
    const Credential forger(root_->certRef(), testkit::newRsaKey());
    const Credential unlisted = testkit::makeRoot("Ostrova Legacy Unlisted CA");
    // Generic lambda: copies leafSpec, lets the case change the copy, and returns it, so each case
    // states only what differs.
    auto spec = [](auto change) {
        CertSpec s = leafSpec();
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        const Credential* issuer;
        CertSpec spec;
        int expected;
    };
    const Case cases[] = {
        {"valid", root_, leafSpec(), 0},
        {"not yet valid, the rest passing", root_, spec([&](CertSpec& s) {
             s.notBefore = now + 30 * kDay;
             s.notAfter = now + 60 * kDay;
         }),
         0},
        {"signed by another key", &forger, leafSpec(), 1},
        {"expired", root_, spec([&](CertSpec& s) {
             s.notBefore = now - 60 * kDay;
             s.notAfter = now - kDay;
         }),
         2},
        {"no trusted root", &unlisted, leafSpec(), 5},
        {"not for signing", root_, spec([](CertSpec& s) { s.keyUsage = testkit::kDigitalSignature; }), 14},
        {"non-repudiation among others", root_,
         spec([](CertSpec& s) { s.keyUsage = testkit::kNonRepudiation | testkit::kDigitalSignature; }), 14},
        {"non-repudiation, not critical", root_, spec([](CertSpec& s) { s.keyUsageCritical = false; }), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Credential cert = c.issuer->issue(c.spec);
        EXPECT_EQ(halvard::legacy::certificateCheck(cert.cert()), c.expected);
    }
    EXPECT_EQ(halvard::legacy::certificateCheck(nullptr), -1);
    EXPECT_NE(
        log().find("Message type DEBUG: _X509_verify():non \xC3\xA8 un certificato valido per la sottoscrizione\n"),
        std::string::npos);
    EXPECT_NE(log().find("Message type DEBUG: _X509_verify():X509 has expired\n"), std::string::npos);
    // The check must leave no copied files behind.
    EXPECT_EQ(folderEntries(copiesFolder()), std::vector<std::string>{});
}

TEST_F(LegacyCertCheckTest, OnlyARootThatSignedTheCertificateIsGiven) {
    const Credential forger(root_->certRef(), testkit::newRsaKey());
    const Credential forged = forger.issue(leafSpec());
    const Credential genuine = root_->issue(leafSpec());
    // A certificate signed by another key gets no root even though the name and key identifier
    // match the trusted one.
    EXPECT_EQ(halvard::legacy::checkedRootOf(forged.cert()), nullptr);
    halvard::X509Ptr root = halvard::legacy::checkedRootOf(genuine.cert());
    EXPECT_EQ(der(root.get()), der(root_->cert()));
    // A certificate from an untrusted root also gets no root.
    EXPECT_EQ(halvard::legacy::checkedRootOf(testkit::makeRoot("Ostrova Legacy Stray CA").issue(leafSpec()).cert()),
              nullptr);
    EXPECT_EQ(halvard::legacy::checkedRootOf(nullptr), nullptr);
}

}  // namespace
}  // namespace legacytest
