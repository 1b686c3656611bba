// TSA_request against the older GET route on loopback: the escaped hash, the
// credentials, the digest on standard output, the replies that are no time
// mark for this file, the output and the proxy.
#include <sys/stat.h>

#include "capture_stdout.h"
#include "halvard.h"
#include "legacy_tsa_fixture.h"
#include "run_program.h"
#include "tinyproxy.h"
#include "tsa_cert.h"

namespace legacytest {
namespace {

using Mode = GetRoute::Mode;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Lower-case hex, two digits per byte, high nibble first, matching the digest TSA_request prints.
std::string hex(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += kHex[c >> 4];
        text += kHex[c & 0x0F];
    }
    return text;
}

class TsaRequestTest : public LegacyTest {
protected:
    void SetUp() override {
        LegacyTest::SetUp();
        route_ = std::make_unique<GetRoute>(tsa_);
        // TSA_setUrl is global state; TearDown clears it together with the user and password so no
        // test inherits them.
        TSA_setUrl(route_->url().c_str());
        // Found by trying: its SHA-1 in base64 holds both "+" and "/".
        for (int i = 0;; ++i) {
            document_ = "document " + std::to_string(i);
            const std::string b64 = base64Of(digestOf(document_, EVP_sha1()));
            if (b64.find('+') != std::string::npos && b64.find('/') != std::string::npos) break;
        }
        testkit::writeFile(dir_.file("doc.txt"), document_);
    }
    void TearDown() override {
        TSA_setUrl(nullptr);
        TSA_setUser(nullptr);
        TSA_setPassword(nullptr);
        LegacyTest::TearDown();
    }

    static std::string base64Of(const std::string& bytes) {
        std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<int>(bytes.size()))));
        return text;
    }

    int request(const std::string& out, std::string* printed = nullptr) {
        // The capture must exist before TSA_request runs, so the printed digest lands in it.
        testkit::CaptureStdout capture;
        const int result = TSA_request(dir_.file("doc.txt").c_str(), out.c_str());
        if (printed != nullptr) *printed = capture.text();
        return result;
    }

    testkit::Credential tsa_ = root_->issue(testkit::tsaSpec("Legacy Request TSA"));
    std::unique_ptr<GetRoute> route_;
    std::string document_;
};

TEST_F(TsaRequestTest, GrantedResponseWrittenWithEscapedHashAndCredentials) {
    TSA_setUser("utente");
    TSA_setPassword("segreta");
    const std::string out = dir_.file("doc.tsr");
    std::string printed;
    ASSERT_EQ(request(out, &printed), 0);
    const std::string digest = digestOf(document_, EVP_sha1());
    EXPECT_EQ(printed, hex(digest));

    const GetRoute::Seen seen = route_->seen();
    EXPECT_EQ(seen.requests, 1);
    const std::string b64 = base64Of(digest);
    std::string escaped;
    // A 20-byte SHA-1 gives 28 base64 characters ending in one '=', since 20 = 3·6 + 2, so all
    // three escapes show up in the expected target.
    for (char c : b64) escaped += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    EXPECT_EQ(seen.target, "/tsa?alg=sha1&codifica=base64&hash=" + escaped);
    // The route decodes the query, so the hash it sees is the plain base64.
    EXPECT_EQ(seen.hash, b64);
    EXPECT_EQ(seen.authorization, "Basic " + base64Of("utente:segreta"));

    const testkit::ProgramResult text = testkit::runProgram({"openssl", "ts", "-reply", "-in", out, "-text"});
    EXPECT_EQ(text.exitCode, 0) << text.output;
    EXPECT_NE(text.output.find("Status: Granted."), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("Message data:"), std::string::npos);
    // The password reaches the Authorization header but never the log.
    EXPECT_EQ(log().find("segreta"), std::string::npos);
}

TEST_F(TsaRequestTest, NoCredentialsWithoutAUser) {
    TSA_setPassword("segreta");
    ASSERT_EQ(request(dir_.file("doc.tsr")), 0);
    EXPECT_EQ(route_->seen().authorization, "");
}

TEST_F(TsaRequestTest, RepliesThatAreNoMarkForThisFileWriteNothing) {
    const std::pair<const char*, Mode> cases[] = {{"rejection", Mode::reject},
                                                  {"empty body", Mode::empty},
                                                  {"garbage", Mode::garbage},
                                                  {"401", Mode::unauthorized},
                                                  {"another document's token", Mode::otherDocument},
                                                  {"broken signature", Mode::brokenSignature},
                                                  {"signed by another key", Mode::otherKey}};
    const std::string older = dir_.file("older.tsr");
    for (const auto& [name, mode] : cases) {
        SCOPED_TRACE(name);
        route_->setMode(mode);
        const std::string out = dir_.file(std::string(name) + ".tsr");
        EXPECT_EQ(request(out), -1);
        // A refused reply creates no new file, and at 560 an existing file keeps its bytes.
        EXPECT_FALSE(exists(out));
        testkit::writeFile(older, "the mark from yesterday");
        EXPECT_EQ(request(older), -1);
        EXPECT_EQ(testkit::readFile(older), "the mark from yesterday");
    }
    // Seven modes with two requests each give 14, so every refusal still made its request.
    EXPECT_EQ(route_->seen().requests, 14);
    route_->setMode(Mode::answer);
    // A good answer afterwards does replace the older file.
    EXPECT_EQ(request(older), 0);
    const testkit::ProgramResult text = testkit::runProgram({"openssl", "ts", "-reply", "-in", older, "-text"});
    EXPECT_NE(text.output.find("Status: Granted."), std::string::npos) << text.output;
}

TEST_F(TsaRequestTest, NoAddressNoRequestAndAMissingFolderGives19) {
    TSA_setUrl(nullptr);
    // Without a URL no request is made, as the count at 572 shows.
    EXPECT_EQ(request(dir_.file("doc.tsr")), -1);
    EXPECT_EQ(route_->seen().requests, 0);
    EXPECT_EQ(TSA_request(dir_.file("missing.txt").c_str(), dir_.file("doc.tsr").c_str()), -1);

    TSA_setUrl(route_->url().c_str());
    // The request is sent first; only writing into the missing folder fails, with 19, and the
    // folder is not created.
    EXPECT_EQ(request(dir_.file("missing/doc.tsr")), 19);
    EXPECT_EQ(route_->seen().requests, 1);
    EXPECT_FALSE(exists(dir_.file("missing")));
}

TEST_F(TsaRequestTest, ThroughTheOlderProxy) {
    testkit::Tinyproxy proxy;
    // ENGINE_setProxy takes "host:port"; the proxy's log at 585 shows the GET route went through
    // it.
    ENGINE_setProxy(("127.0.0.1:" + proxy.portText()).c_str());
    ASSERT_EQ(request(dir_.file("doc.tsr")), 0);
    EXPECT_NE(proxy.log().find("/tsa?alg=sha1"), std::string::npos) << proxy.log();
}

}  // namespace
}  // namespace legacytest
