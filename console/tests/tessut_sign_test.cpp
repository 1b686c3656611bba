// tessut signing and marking against real peers: SoftHSM2 through the test
// module ("s"), the test time-stamping authority ("m", "m7"), the library's
// own ".m7m" files ("d") and the remote-signing test service ("rs"). What it
// writes is read back by openssl.
#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <regex>

#include "cms_kit.h"
#include "free_port.h"
#include "remote_service.h"
#include "sntp_responder.h"
#include "tessut_fixture.h"
#include "tsa_server.h"

namespace tessuttest {
namespace {

using testkit::ProgramResult;

// openssl cms -verify of an envelope tessut wrote, against the signing CA;
// the content it carries must be the document.
void expectCardEnvelope(const Installation& installation, const std::string& name, bool cades = true) {
    // The extracted content goes to a scratch file that is removed afterwards, so it never appears
    // in a later check of the working folder's names.
    const std::string content = installation.workFile("verified.out");
    const ProgramResult verified =
        testkit::cms::opensslVerify(installation.workFile(name), {world().signingRootPem, cades, content});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_EQ(testkit::readFile(content), kDocumentText);
    std::remove(content.c_str());
}

// openssl ts -verify of a response against the data it marks.
ProgramResult opensslTsVerify(const std::string& tsr, const std::string& data) {
    // The TSA certificate is given with -untrusted so that openssl can build the chain from the
    // response's signer up to the TSA root.
    return testkit::runProgram({"openssl", "ts", "-verify", "-in", tsr, "-data", data, "-CAfile", world().tsaRootPem,
                                "-untrusted", world().tsaPem});
}

// Checks the mark in tsr against data, which is the document unless another file is given.
void expectMark(const Installation& installation, const std::string& tsr, const std::string& data = kDocument) {
    const ProgramResult verified = opensslTsVerify(installation.workFile(tsr), installation.workFile(data));
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

// The arguments of "s": source, destination, certificate id, Carta's slot, token index "0", then
// the PIN or "-".
std::vector<std::string> signArgs(const std::string& pin, const std::string& cert = "01") {
    return {"s", kDocument, "doc.p7m", cert, world().cartaSlot, "0", pin};
}

TEST(TessutCardSigning, SignsWithTheCardOrSaysError) {
    const std::string pin = world().carta.pin;
    // Used as the after hook of each case that must sign.
    auto signedEnvelope = [](const Installation& i) { expectCardEnvelope(i, "doc.p7m"); };
    // Besides signing with each certificate, the cases fix how the PIN line is read. LF, CR LF and
    // no line end at all are accepted, and a following line is left unread. A trailing blank stays
    // part of the PIN, and empty input or a 5000-byte line fails with "error". Without a card, or
    // when the library has not started, the run exits 1 and prints nothing.
    runCases({
        {"right PIN", Fixture::Cards, signArgs(pin), "", 0, {"doc.p7m"}, "", nullptr, signedEnvelope},
        {"second certificate", Fixture::Cards, signArgs(pin, "02"), "", 0, {"doc.p7m"}, "", nullptr, signedEnvelope},
        {"wrong PIN", Fixture::Cards, signArgs("00000000"), "error", 1, {}},
        {"unknown certificate", Fixture::Cards, signArgs(pin, "99"), "error", 1, {}},
        {"missing document",
         Fixture::Cards,
         {"s", "absent.txt", "doc.p7m", "01", world().cartaSlot, "0", pin},
         "error",
         1,
         {}},
        {"PIN from standard input",
         Fixture::Cards,
         signArgs("-"),
         "",
         0,
         {"doc.p7m"},
         pin + "\n",
         nullptr,
         signedEnvelope},
        {"PIN from standard input, CR LF",
         Fixture::Cards,
         signArgs("-"),
         "",
         0,
         {"doc.p7m"},
         pin + "\r\n",
         nullptr,
         signedEnvelope},
        {"PIN from standard input, last line without line end",
         Fixture::Cards,
         signArgs("-"),
         "",
         0,
         {"doc.p7m"},
         pin,
         nullptr,
         signedEnvelope},
        {"only the first line is the PIN",
         Fixture::Cards,
         signArgs("-"),
         "",
         0,
         {"doc.p7m"},
         pin + "\nrest\n",
         nullptr,
         signedEnvelope},
        {"PIN line with a blank is not the PIN", Fixture::Cards, signArgs("-"), "error", 1, {}, pin + " \n"},
        {"PIN from empty standard input", Fixture::Cards, signArgs("-"), "error", 1, {}},
        {"PIN line over the limit", Fixture::Cards, signArgs("-"), "error", 1, {}, std::string(5000, '1') + "\n"},
        // Nothing is signed and nothing is printed without a card.
        {"no card", Fixture::NoCard, signArgs(pin), "", 1, {}},
        {"library not started", Fixture::NoStart, signArgs(pin), "", 1, {}},
    });
}

// The digest OID of the first signer of a DER or BER envelope.
int envelopeDigest(const std::string& path) {
    // Parses DER or BER bytes. Answers NID_undef when parsing fails or the envelope does not have
    // exactly one signer; otherwise the NID of that signer's digest algorithm.
    const std::string bytes = testkit::readFile(path);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    halvard::PKCS7Ptr envelope(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    if (!envelope) return NID_undef;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(envelope.get());
    if (sk_PKCS7_SIGNER_INFO_num(signers) != 1) return NID_undef;
    return OBJ_obj2nid(sk_PKCS7_SIGNER_INFO_value(signers, 0)->digest_alg->algorithm);
}

// The imprint digest of a time-stamp response.
int markDigest(const std::string& path) {
    const std::string bytes = testkit::readFile(path);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Answers NID_undef for bytes that do not parse, or for a response without a token, such as a
    // rejection.
    halvard::TsRespPtr response(d2i_TS_RESP(nullptr, &p, static_cast<long>(bytes.size())));
    if (!response || TS_RESP_get_tst_info(response.get()) == nullptr) return NID_undef;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(TS_RESP_get_tst_info(response.get()));
    return OBJ_obj2nid(TS_MSG_IMPRINT_get_algo(imprint)->algorithm);
}

// Each choice serves its own network time through a local SNTP responder, which both tessut runs
// consult through OSTROVA_TIME_SERVER. The envelope and the mark must then use SHA-1 for the
// earlier time and SHA-256 for the later one. Only the SHA-256 envelope carries the CAdES
// attribute that openssl -cades checks.
TEST(TessutDigestChoice, NetworkTimeChoosesShaOneOrShaTwoFiftySix) {
    testkit::TsaServer tsa(world().tsa);
    struct Choice {
        const char* name;
        time_t networkTime;
        int digest;
        bool cades;  // signingCertificateV2 present (openssl cms -cades)
    };
    const Choice choices[] = {
        {"before the cut-over", testkit::utc(2009, 6, 1), NID_sha1, false},
        {"after the cut-over", testkit::utc(2024, 6, 1), NID_sha256, true},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.name);
        testkit::SntpResponder sntp;
        sntp.setReply(testkit::SntpResponder::serverReply(testkit::SntpResponder::ntpSeconds(choice.networkTime)));
        Installation installation(Fixture::Cards);
        auto result = installation.run(signArgs(world().carta.pin), "", sntp.address());
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(envelopeDigest(installation.workFile("doc.p7m")), choice.digest);
        expectCardEnvelope(installation, "doc.p7m", choice.cades);
        result = installation.run({"m", kDocument, "doc.tsr", tsa.url(), "", ""}, "", sntp.address());
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(markDigest(installation.workFile("doc.tsr")), choice.digest);
        // At least one query per run, so both digest choices came from the served time.
        EXPECT_GE(sntp.requestCount(), 2);
    }
}

// The arguments of "m" and "m7": source, destination, authority URL, user and password, the last
// two empty by default.
std::vector<std::string> markArgs(const char* command, const std::string& url, const std::string& dst,
                                  const std::string& user = "", const std::string& password = "") {
    return {command, kDocument, dst, url, user, password};
}

// Five authorities: a plain one; one that asks for a user and password; a URL on a port found
// free, where no server is started; one whose responses carry a broken signature; and one that
// resends an earlier response.
TEST(TessutMarks, MarksJoinsAndSplits) {
    testkit::TsaServer tsa(world().tsa);
    testkit::TsaServerOptions guarded;
    guarded.user = "marca";
    guarded.password = "segreta";
    testkit::TsaServer locked(world().tsa, guarded);
    const std::string down = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/tsa";
    testkit::TsaServerOptions broken;
    broken.forge = "broken-signature";
    testkit::TsaServer forger(world().tsa, broken);
    testkit::TsaServerOptions replaying;
    replaying.forge = "replay";
    testkit::TsaServer replayer(world().tsa, replaying);
    {
        // The mark replayer sends again: an earlier request's, for the same document.
        Installation earlier(Fixture::Cards);
        // Primes the replayer with a genuine mark of the same document, made in a separate
        // installation that is gone before the cases run.
        const auto first = earlier.run(markArgs("m", replayer.url(), "doc.tsr"));
        ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    }

    auto markOfDocument = [](const Installation& i) { expectMark(i, "doc.tsr"); };
    // The .m7m, split by tessut itself, gives back the document and its mark.
    auto joined = [](const Installation& i) {
        const auto split = i.run({"d", "doc.m7m", "back.txt", "back.tsr"});
        ASSERT_EQ(split.exitCode, 0) << split.out << split.err;
        EXPECT_EQ(split.out, "");
        EXPECT_EQ(testkit::readFile(i.workFile("back.txt")), kDocumentText);
        expectMark(i, "back.tsr");
    };
    const std::string userFile = "someone else's file";
    // The file exists before tessut starts, so runCases expects it to remain, and userTmpKept
    // checks that its bytes are unchanged.
    auto userTmp = [&](const Installation& i) { testkit::writeFile(i.workFile("doc.m7m.tmp"), userFile); };
    auto userTmpKept = [&](const Installation& i) {
        EXPECT_EQ(testkit::readFile(i.workFile("doc.m7m.tmp")), userFile);
    };
    // An existing doc.m7m that "d" must refuse; because it is there before the run, it stays in
    // the expected list.
    auto notAnM7m = [](const Installation& i) { testkit::writeFile(i.workFile("doc.m7m"), "not a MIME envelope\n"); };

    // No failing case lists a written file, so an m7 run that stops partway must leave neither its
    // output nor a temporary behind. The password cases give "-" with LF and with CR LF.
    runCases({
        {"m", Fixture::Cards, markArgs("m", tsa.url(), "doc.tsr"), "", 0, {"doc.tsr"}, "", nullptr, markOfDocument},
        {"m, authority down", Fixture::Cards, markArgs("m", down, "doc.tsr"), "error", 1, {}},
        {"m, credentials",
         Fixture::Cards,
         markArgs("m", locked.url(), "doc.tsr", "marca", "segreta"),
         "",
         0,
         {"doc.tsr"},
         "",
         nullptr,
         markOfDocument},
        {"m, wrong password", Fixture::Cards, markArgs("m", locked.url(), "doc.tsr", "marca", "altra"), "error", 1, {}},
        {"m, forged signature", Fixture::Cards, markArgs("m", forger.url(), "doc.tsr"), "error", 1, {}},
        {"m, replayed mark", Fixture::Cards, markArgs("m", replayer.url(), "doc.tsr"), "error", 1, {}},
        {"m, password from standard input",
         Fixture::Cards,
         markArgs("m", locked.url(), "doc.tsr", "marca", "-"),
         "",
         0,
         {"doc.tsr"},
         "segreta\n",
         nullptr,
         markOfDocument},
        {"m, password from empty standard input",
         Fixture::Cards,
         markArgs("m", locked.url(), "doc.tsr", "marca", "-"),
         "error",
         1,
         {}},
        {"m7", Fixture::Cards, markArgs("m7", tsa.url(), "doc.m7m"), "", 0, {"doc.m7m"}, "", nullptr, joined},
        // No temporary file is left behind, whatever happens.
        {"m7, authority down", Fixture::Cards, markArgs("m7", down, "doc.m7m"), "error", 1, {}},
        {"m7, forged signature", Fixture::Cards, markArgs("m7", forger.url(), "doc.m7m"), "error", 1, {}},
        {"m7, replayed mark", Fixture::Cards, markArgs("m7", replayer.url(), "doc.m7m"), "error", 1, {}},
        {"m7, wrong password",
         Fixture::Cards,
         markArgs("m7", locked.url(), "doc.m7m", "marca", "altra"),
         "error",
         1,
         {}},
        {"m7, password from standard input",
         Fixture::Cards,
         markArgs("m7", locked.url(), "doc.m7m", "marca", "-"),
         "",
         0,
         {"doc.m7m"},
         "segreta\r\n",
         nullptr,
         joined},
        {"m7 keeps a user's file named like a temporary one",
         Fixture::Cards,
         markArgs("m7", tsa.url(), "doc.m7m"),
         "",
         0,
         {"doc.m7m"},
         "",
         userTmp,
         userTmpKept},
        {"m7 into a missing folder", Fixture::Cards, markArgs("m7", tsa.url(), "absent/doc.m7m"), "error", 1, {}},
        {"d, not an .m7m", Fixture::Cards, {"d", "doc.m7m", "doc.p7m", "doc.tsr"}, "error", 1, {}, "", notAnM7m},
        {"d, missing file", Fixture::Cards, {"d", "absent.m7m", "doc.p7m", "doc.tsr"}, "error", 1, {}},
    });
}

// The road a script takes: sign, mark the envelope into an .m7m, split it.
TEST(TessutMarks, SignMarkAndSplitAnEnvelope) {
    testkit::TsaServer tsa(world().tsa);
    Installation installation(Fixture::Cards);
    // Each step must print nothing and exit 0; EXPECT lets the later steps still run after a
    // failure.
    auto step = [&](const std::vector<std::string>& args) {
        const auto result = installation.run(args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitCode, 0) << result.err;
    };
    step(signArgs(world().carta.pin));
    // Marks the envelope itself, not the document, into an .m7m, with no credentials.
    step({"m7", "doc.p7m", "doc.p7m.m7m", tsa.url(), "", ""});
    step({"d", "doc.p7m.m7m", "back.p7m", "back.tsr"});
    // Splitting gives back the envelope byte for byte.
    EXPECT_EQ(testkit::readFile(installation.workFile("back.p7m")),
              testkit::readFile(installation.workFile("doc.p7m")));
    expectCardEnvelope(installation, "back.p7m");
    expectMark(installation, "back.tsr", "doc.p7m");
    // Nothing else may remain, because expectCardEnvelope removed its scratch file.
    EXPECT_EQ(installation.workFiles(),
              (std::vector<std::string>{"back.p7m", "back.tsr", "doc.p7m", "doc.p7m.m7m", kDocument}));
}

std::string elementOf(const std::string& xml, const std::string& name) {
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "<none>";
}

// Skipped when the build does not accept the test service's root.
TEST(TessutRemoteSigning, SignsThroughTheServiceWithTheOtpArguments) {
    if (!testkit::remote::RemoteService::rootTrusted())
        GTEST_SKIP() << "built with OSTROVA_ROOTCER_INTEGRITY: the test service root is not trusted";
    testkit::remote::RemoteService service;
    const auto& account = testkit::remote::RemoteService::account();
    // argv[7] and argv[8] are the password and the OTP password, and either may be "-"; argv[9] is
    // the OTP type.
    auto rsArgs = [&](const std::string& password, const std::string& otp) {
        return std::vector<std::string>{"rs",         kDocument, "doc.p7m", "RS-0001", service.url(),
                                        account.user, password,  otp,       "OTP-SMS"};
    };
    // Arguments 9 and 10 arrive as the OTP password and the OTP type.
    auto signedWith = [&](const std::string& otp) {
        // otp is captured by value because the returned check outlives the call of signedWith;
        // service lives for the whole test.
        return [&service, otp](const Installation& i) {
            const ProgramResult verified = testkit::cms::opensslVerify(
                i.workFile("doc.p7m"), {service.caPemPath(), true, i.workFile("verified.out")});
            EXPECT_EQ(verified.exitCode, 0) << verified.output;
            EXPECT_EQ(testkit::readFile(i.workFile("verified.out")), kDocumentText);
            std::remove(i.workFile("verified.out").c_str());
            int signs = 0;
            // Only requests whose body contains ":signop" count. Exactly one must have been sent,
            // carrying the given OTP and type.
            for (const auto& request : service.requests()) {
                if (request.body.find(":signop") == std::string::npos) continue;
                ++signs;
                EXPECT_EQ(elementOf(request.body, "otpPwd"), otp);
                EXPECT_EQ(elementOf(request.body, "typeOtpAuth"), "OTP-SMS");
            }
            EXPECT_EQ(signs, 1);
        };
    };
    // Clears the service's record before each case, so the counts and checks see that case alone.
    auto fresh = [&](const Installation&) { service.reset(); };
    // With one line for two "-" operands, the second read meets end of input. readSecretOperands
    // then fails before the library starts, so the service must see no request at all.
    auto nothingAsked = [&](const Installation&) { EXPECT_EQ(service.count(), 0); };
    // Every case installs the service's root certificate and uses the test run's time server.
    runCases({
        {"password and OTP as operands",
         Fixture::Cards,
         rsArgs(account.password, "otp-123"),
         "",
         0,
         {"doc.p7m"},
         "",
         fresh,
         signedWith("otp-123"),
         "",
         true},
        {"both from standard input, in operand order",
         Fixture::Cards,
         rsArgs("-", "-"),
         "",
         0,
         {"doc.p7m"},
         account.password + "\notp-456\n",
         fresh,
         signedWith("otp-456"),
         "",
         true},
        {"wrong password", Fixture::Cards, rsArgs("wrong", "otp-123"), "error", 1, {}, "", fresh, nullptr, "", true},
        {"one line for two secrets",
         Fixture::Cards,
         rsArgs("-", "-"),
         "error",
         1,
         {},
         account.password + "\n",
         fresh,
         nothingAsked,
         "",
         true},
        {"unknown certificate",
         Fixture::Cards,
         {"rs", kDocument, "doc.p7m", "RS-9999", service.url(), account.user, account.password, "otp", "OTP-SMS"},
         "error",
         1,
         {},
         "",
         fresh,
         nullptr,
         "",
         true},
    });
}

}  // namespace
}  // namespace tessuttest
