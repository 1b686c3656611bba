// The hostile answers, judged by openssl ts -verify against the request
// they answer: each fails for its own reason, and the honest one passes
// (the nonce echoed, the asked policy kept).
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <string>

#include "pki_kit.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tsa_cert.h"
#include "tsa_server.h"

namespace {

constexpr const char* kAskedPolicy = "1.3.6.1.4.1.99999.1.2";

class TsaForge : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::writeFile(dir_.file("doc.txt"), "document");
        root_.writeCertPem(dir_.file("root.pem"));
        tsa_.writeCertPem(dir_.file("tsa.pem"));
    }
    // A fresh `openssl ts -query` (random nonce) for the asked policy.
    std::string query(const std::string& name) const {
        testkit::runProgramOrThrow({"openssl", "ts", "-query", "-data", dir_.file("doc.txt"), "-sha256", "-cert",
                                    "-tspolicy", kAskedPolicy, "-out", dir_.file(name)});
        return testkit::readFile(dir_.file(name));
    }
    static std::string post(const testkit::TsaServer& server, const std::string& body) {
        httplib::Client client("127.0.0.1", server.port());
        const auto reply = client.Post("/tsa", body, "application/timestamp-query");
        return reply && reply->status == 200 ? reply->body : "<no answer>";
    }

    testkit::TempDir dir_;
    testkit::Credential root_ = testkit::makeRoot("Forge Test Root");
    testkit::Credential tsa_ = testkit::makeTsa(root_);
};

TEST_F(TsaForge, EachModeFailsOpensslsCheckForItsOwnReason) {
    struct Case {
        const char* forge;
        const char* verdict;  // in openssl ts -verify's output
    };
    const Case cases[] = {
        {"", "Verification: OK"},
        {"broken-signature", "signature failure"},
        {"other-key", "signature failure"},
        {"replay", "nonce mismatch"},
        {"wrong-nonce", "nonce mismatch"},
        {"no-nonce", "nonce not returned"},
        {"wrong-imprint", "message imprint mismatch"},
        {"wrong-policy", "policy mismatch"},
        {"rejection", "status code: rejection"},
        {"not-a-response", "Type=TS_RESP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forge);
        testkit::TsaServerOptions options;
        options.policies = {"1.3.6.1.4.1.99999.1.1", kAskedPolicy};
        options.forge = c.forge;
        testkit::TsaServer server(tsa_, options);
        // An earlier request for the same document: what replay sends again.
        post(server, query("earlier.tsq"));
        const std::string answer = post(server, query("query.tsq"));
        EXPECT_EQ(answer, server.lastAnswer()) << "the answer recorded is the one sent";
        testkit::writeFile(dir_.file("answer.tsr"), answer);
        const testkit::ProgramResult verified = testkit::runProgram(
            {"openssl", "ts", "-verify", "-queryfile", dir_.file("query.tsq"), "-in", dir_.file("answer.tsr"),
             "-CAfile", dir_.file("root.pem"), "-untrusted", dir_.file("tsa.pem")});
        EXPECT_EQ(verified.exitCode == 0, std::string(c.forge).empty()) << verified.output;
        EXPECT_NE(verified.output.find(c.verdict), std::string::npos) << verified.output;
    }
}

// The other key's token still names the authority's certificate in its
// signingCertificate: only the key gives it away.
TEST_F(TsaForge, OtherKeyKeepsTheBindingToTheNamedCertificate) {
    testkit::TsaServerOptions options;
    options.policies = {kAskedPolicy};
    options.forge = "other-key";
    testkit::TsaServer server(tsa_, options);
    testkit::writeFile(dir_.file("answer.tsr"), post(server, query("query.tsq")));
    testkit::runProgramOrThrow(
        {"openssl", "ts", "-reply", "-in", dir_.file("answer.tsr"), "-token_out", "-out", dir_.file("token.der")});
    const std::string token = testkit::readFile(dir_.file("token.der"));
    const std::string certDer = tsa_.certDer();
    unsigned char sha1[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(certDer.data(), certDer.size(), sha1, &length, EVP_sha1(), nullptr);
    EXPECT_NE(token.find(std::string(reinterpret_cast<char*>(sha1), length)), std::string::npos);
    EXPECT_NE(token.find(certDer), std::string::npos) << "the certificate travels in the token";
}

}  // namespace
