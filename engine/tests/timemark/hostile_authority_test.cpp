// TolmSec_GetTSATimeMark against a hostile authority: a mark is written only
// when it is a mark for this request (status, nonce, imprint, policy, the
// signature of the certificate it names); anything else leaves the output as
// it was. The authority's trust is for the check, not for the request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "halvard.h"
#include "timemark_fixture.h"
#include "tsa_cert.h"
#include "tsa_server.h"

namespace {

using testkit::fileExists;
using testkit::readFile;
using testkit::writeFile;
using tmtest::authority;
using tmtest::getMark;

constexpr const char* kYesterday = "the mark from yesterday";

class HostileAuthority : public tmtest::MarkRequestTest {
protected:
    // Refused twice: into an empty place and over an older mark, which stays.
    void expectRefused(const std::string& url, const char* policy = nullptr) {
        unlink(out().c_str());
        EXPECT_EQ(getMark(doc(), out(), url, 1, policy), TOLM_FAIL);
        EXPECT_FALSE(fileExists(out()));
        EXPECT_EQ(marks(), std::vector<std::string>{});
        SET_NetworkState(1);
        writeFile(out(), kYesterday);
        EXPECT_EQ(getMark(doc(), out(), url, 1, policy), TOLM_FAIL);
        EXPECT_EQ(readFile(out()), kYesterday);
        EXPECT_EQ(marks(), std::vector<std::string>{"doc.tsr"});
        SET_NetworkState(1);
        unlink(out().c_str());
    }
};

TEST_F(HostileAuthority, ForgedOrReplayedMarksAreNeverWritten) {
    const char* modes[] = {"broken-signature", "other-key",     "replay",    "wrong-nonce",
                           "no-nonce",         "wrong-imprint", "rejection", "not-a-response"};
    makeOutFolder();
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        testkit::TsaServerOptions options;
        options.forge = mode;
        testkit::TsaServer server(authority().tsa, options);
        if (std::string(mode) == "replay") {
            // The first answer is honest and kept; it is what comes back later.
            const std::string earlier = dir_.file("earlier.tsr");
            ASSERT_EQ(getMark(doc(), earlier, server.url()), TOLM_OK);
            EXPECT_EQ(readFile(earlier), server.lastAnswer());
            unlink(earlier.c_str());
        }
        expectRefused(server.url());
    }
}

// An asked policy must be the token's; without one the authority's default
// is taken.
TEST_F(HostileAuthority, AnotherPolicyThanTheAskedOneIsRefused) {
    testkit::TsaServerOptions options;
    options.policies = {"1.3.6.1.4.1.99999.1.1", "1.3.6.1.4.1.99999.1.2"};
    options.forge = "wrong-policy";
    testkit::TsaServer server(authority().tsa, options);
    makeOutFolder();
    expectRefused(server.url(), "1.3.6.1.4.1.99999.1.2");
    EXPECT_EQ(getMark(doc(), out(), server.url()), TOLM_OK);
    EXPECT_EQ(readFile(out()), server.lastAnswer());
}

// The reply is the mark, as the authority sent it; the authority's root is
// not asked for here, only by the check afterwards.
TEST_F(HostileAuthority, GoodRepliesAreWrittenByteForByte) {
    TIMEMARK_NEEDS_TEST_ANCHOR();
    tmtest::TrustedInstallation installation({&authority().root});
    const testkit::Credential selfSigned = testkit::makeSelfSignedTsa();
    testkit::TsaServerOptions mods;
    mods.status = "grantedWithMods";
    struct Case {
        const char* name;
        const testkit::Credential* tsa;
        testkit::TsaServerOptions options;
        int rootOk;
    };
    const Case cases[] = {
        {"granted", &authority().tsa, {}, 1},
        {"granted with modifications", &authority().tsa, mods, 1},
        {"self-signed authority", &selfSigned, {}, 0},
    };
    makeOutFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TsaServer server(*c.tsa, c.options);
        writeFile(out(), kYesterday);
        ASSERT_EQ(getMark(doc(), out(), server.url()), TOLM_OK);
        EXPECT_FALSE(server.lastAnswer().empty());
        EXPECT_TRUE(readFile(out()) == server.lastAnswer());
        EXPECT_EQ(marks(), std::vector<std::string>{"doc.tsr"});
        const tmtest::Check check = tmtest::verify(out(), doc());
        EXPECT_EQ(check.result, TOLM_OK);
        EXPECT_EQ(check.record.TokenSignatureOk, 1);
        EXPECT_EQ(check.record.ImprintOk, 1);
        EXPECT_EQ(check.record.TsaCert.CertRootOk, c.rootOk);
    }
}

}  // namespace
