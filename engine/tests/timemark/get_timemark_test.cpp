// TolmSec_GetTSATimeMark against the loopback authority and against a
// capturing server: the request bytes, the credentials, which replies give
// which result, and that a failed request never harms an existing mark.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "free_port.h"
#include "halvard.h"
#include "http_server.h"
#include "timemark_fixture.h"
#include "traced_network.h"
#include "tsa_server.h"

namespace {

using tmtest::authority;
using tmtest::getMark;
using testkit::fileExists;
using testkit::readFile;
using testkit::writeFile;

// An HTTP peer that records every request and answers with a fixed reply.
class CapturingServer {
public:
    explicit CapturingServer(std::string reply = "not a time-stamp response", int status = 200)
        : reply_(std::move(reply)), status_(status) {
        server_.routes().Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(mutex_);
            bodies_.push_back(request.body);
            contentTypes_.push_back(request.get_header_value("Content-Type"));
            authorizations_.push_back(request.get_header_value("Authorization"));
            response.status = status_;
            response.set_content(reply_, "application/timestamp-reply");
        });
        server_.start();
    }
    std::string url() const { return server_.url("/tsa"); }
    size_t requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_.size();
    }
    std::string body(size_t i) { return at(bodies_, i); }
    std::string contentType(size_t i) { return at(contentTypes_, i); }
    std::string authorization(size_t i) { return at(authorizations_, i); }

private:
    std::string at(const std::vector<std::string>& list, size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return i < list.size() ? list[i] : "<none>";
    }
    std::string reply_;
    int status_;
    std::mutex mutex_;
    std::vector<std::string> bodies_, contentTypes_, authorizations_;
    testkit::HttpServer server_;
};

using tmtest::folderEntries;

class GetTimeMark : public tmtest::MarkRequestTest {};

halvard::TsReqPtr parseQuery(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return halvard::TsReqPtr(d2i_TS_REQ(nullptr, &p, static_cast<long>(der.size())));
}

// openssl's query without a nonce, given the nonce of the library's query:
// what the library must have sent, byte for byte ("" when it sent none).
std::string withNonceOf(const std::string& reference, const std::string& sent) {
    halvard::TsReqPtr ours = parseQuery(reference);
    halvard::TsReqPtr theirs = parseQuery(sent);
    if (!ours || !theirs || TS_REQ_get_nonce(theirs.get()) == nullptr) return "";
    TS_REQ_set_nonce(ours.get(), TS_REQ_get_nonce(theirs.get()));
    unsigned char* bytes = nullptr;
    const int length = i2d_TS_REQ(ours.get(), &bytes);
    std::string der(reinterpret_cast<char*>(bytes), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(bytes);
    return der;
}

// Each case posts to a CapturingServer whose reply is no time-stamp response, so the call returns
// TOLM_FAIL after exactly one request. That request is then compared byte for byte with the query
// `openssl ts -query` writes for the same digest and policy options.
TEST_F(GetTimeMark, RequestBytesAreWhatOpensslTsQueryWrites) {
    const std::string data = readFile(doc());
    struct Case {
        const char* name;
        int selector;
        const char* policy;
        std::vector<std::string> openssl;  // the query options besides the digest
    };
    // As the digest mapping below shows, selector 0 asks SHA-1 and selector 1 asks SHA-256. An
    // empty policy must give the same query as none at all. The name "anyPolicy" must be sent as
    // its dotted identifier 2.5.29.32.0.
    const Case cases[] = {
        {"SHA-1", 0, nullptr, {"-sha1"}},
        {"SHA-256", 1, nullptr, {"-sha256"}},
        {"empty policy", 1, "", {"-sha256"}},
        {"dotted policy", 1, "1.3.6.1.4.1.99999.1.2", {"-sha256", "-tspolicy", "1.3.6.1.4.1.99999.1.2"}},
        {"named policy", 1, "anyPolicy", {"-sha256", "-tspolicy", "2.5.29.32.0"}},
    };
    makeOutFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingServer capture;
        EXPECT_EQ(getMark(doc(), out(), capture.url(), c.selector, c.policy), TOLM_FAIL);
        ASSERT_EQ(capture.requests(), 1u);
        EXPECT_EQ(capture.contentType(0), "application/timestamp-query");
        // No user was given, so no Authorization header may be sent; the header getter yields ""
        // when the header is absent.
        EXPECT_EQ(capture.authorization(0), "");
        const EVP_MD* md = c.selector == 0 ? EVP_sha1() : EVP_sha256();
        // The reference query is built with -no_nonce and -cert, so the library's query must also
        // ask for the authority's certificate. Its only difference from the reference is the
        // nonce, which is random.
        std::vector<std::string> argv = {"openssl", "ts", "-query", "-digest", tmtest::hexDigest(data, md)};
        argv.insert(argv.end(), c.openssl.begin(), c.openssl.end());
        argv.insert(argv.end(), {"-no_nonce", "-cert", "-out", dir_.file("reference.tsq")});
        testkit::runProgramOrThrow(argv);
        // The reference gets the captured nonce, so one byte comparison covers version, imprint,
        // policy, certificate request and nonce position together.
        const std::string expected = withNonceOf(readFile(dir_.file("reference.tsq")), capture.body(0));
        EXPECT_FALSE(expected.empty()) << "the request carries a nonce";
        EXPECT_TRUE(capture.body(0) == expected);
        // A failed reply must leave no file at the output path.
        EXPECT_FALSE(fileExists(out()));
    }
}

// A replayed answer is told apart only by a nonce the authority cannot know
// in advance: 64 random bits, new for every request.
TEST_F(GetTimeMark, EveryRequestHasItsOwnSixtyFourBitNonce) {
    // The results of these calls are ignored: each reply fails, and only the two captured bodies
    // matter.
    makeOutFolder();
    CapturingServer capture;
    getMark(doc(), out(), capture.url());
    getMark(doc(), out(), capture.url());
    ASSERT_EQ(capture.requests(), 2u);
    std::vector<std::string> nonces;
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string query = dir_.file("sent-" + std::to_string(i) + ".tsq");
        writeFile(query, capture.body(i));
        const testkit::ProgramResult text = testkit::runProgram({"openssl", "ts", "-query", "-in", query, "-text"});
        ASSERT_EQ(text.exitCode, 0) << text.output;
        // `openssl ts -text` prints the nonce as a line "Nonce: 0x…"; the nine characters of that
        // prefix are skipped.
        const size_t at = text.output.find("Nonce: 0x");
        ASSERT_NE(at, std::string::npos) << text.output;
        // The hex runs from nine past the prefix up to the end of the line: its length is the
        // newline position minus at minus 9. For a prefix at 100 and a newline at 125, that gives
        // 16 digits starting at 109.
        const std::string hex = text.output.substr(at + 9, text.output.find('\n', at) - at - 9);
        // At most 64 bits; fewer than 33 would happen once in four billion requests.
        EXPECT_LE(hex.size(), 16u) << hex;
        EXPECT_GT(hex.size(), 8u) << hex;
        nonces.push_back(hex);
        // The fourth field of the TimeStampReq (version, imprint, no policy asked).
        const testkit::ProgramResult parsed =
            testkit::runProgram({"openssl", "asn1parse", "-inform", "DER", "-in", query});
        // The same digits must appear as an INTEGER in the DER dump, so the nonce sits in the
        // request structure itself, not only in the text rendering.
        EXPECT_NE(parsed.output.find("INTEGER           :" + hex), std::string::npos) << parsed.output;
    }
    // Two requests for the same document must carry different nonces.
    EXPECT_NE(nonces[0], nonces[1]);
}

TEST_F(GetTimeMark, GrantedMarksAreWritten) {
    TIMEMARK_NEEDS_TEST_ANCHOR();
    testkit::TsaServerOptions mods;
    // A "grantedWithMods" status must count as granted, like a plain grant.
    mods.status = "grantedWithMods";
    testkit::TsaServerOptions policies;
    // The authority offers two policies. Cases that ask none expect the first to come back, and
    // the asked case expects the second.
    policies.policies = {"1.3.6.1.4.1.99999.1.1", "1.3.6.1.4.1.99999.1.2"};
    struct Case {
        const char* name;
        testkit::TsaServerOptions options;
        int selector;
        const char* policy;
        const char* policyText;
    };
    const Case cases[] = {
        {"SHA-1", {}, 0, nullptr, "1.3.6.1.4.1.99999.1.1"},
        {"SHA-256", {}, 1, nullptr, "1.3.6.1.4.1.99999.1.1"},
        {"granted with modifications", mods, 1, nullptr, "1.3.6.1.4.1.99999.1.1"},
        {"asked policy", policies, 1, "1.3.6.1.4.1.99999.1.2", "1.3.6.1.4.1.99999.1.2"},
    };
    tmtest::TrustedInstallation installation({&authority().root});
    makeOutFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TsaServer server(authority().tsa, c.options);
        // Removing the output before each case ensures that the checked file was written by this
        // case's call.
        unlink(out().c_str());
        ASSERT_EQ(getMark(doc(), out(), server.url(), c.selector, c.policy), TOLM_OK);
        // The written mark must pass both `openssl ts -verify` and the library's own check.
        const auto independent = tmtest::opensslVerify(out(), doc(), dir_.file("root.pem"), dir_.file("tsa.pem"));
        EXPECT_EQ(independent.exitCode, 0) << independent.output;
        const auto check = tmtest::verify(out(), doc());
        EXPECT_EQ(check.record.TokenSignatureOk, 1);
        EXPECT_EQ(check.record.ImprintOk, 1);
        EXPECT_STREQ(check.record.Policy, c.policyText);
        // Only the mark may appear in the output folder, with no leftover file beside it.
        EXPECT_EQ(folderEntries(dir_.file("marks")), std::vector<std::string>{"doc.tsr"});
    }
}

// Replies from the service that are text codes map to result codes. As the cases show, trailing
// text after a known code is ignored ("-10001" still gives the -1000 result). An unknown code
// ("-1022") and a shorter text ("-102") both give TOLM_FAIL.
TEST_F(GetTimeMark, ServiceErrorTextsGiveTheirCodes) {
    struct Case {
        std::string reply;
        int result;
    };
    const Case cases[] = {
        {"-1000", TOLM_TSA_ACCOUNT_1000},
        {"-1010", TOLM_TSA_ACCOUNT_1010},
        {"-1020", TOLM_TSA_ACCOUNT_1020},
        {"-1021 account locked, call us", TOLM_TSA_ACCOUNT_1021},
        {"-1030", TOLM_TSA_NO_MARKS_LEFT},
        {"-10001", TOLM_TSA_ACCOUNT_1000},
        {"-1022", TOLM_FAIL},
        {"-102", TOLM_FAIL},
    };
    makeOutFolder();
    // One older mark sits in place through all cases; no error reply may overwrite or remove it.
    writeFile(out(), "the mark from yesterday");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        CapturingServer capture(c.reply);
        EXPECT_EQ(getMark(doc(), out(), capture.url()), c.result);
        EXPECT_EQ(readFile(out()), "the mark from yesterday");
        EXPECT_EQ(folderEntries(dir_.file("marks")), std::vector<std::string>{"doc.tsr"});
    }
}

// A reply that is no granted mark of this document never reaches the output,
// nor harms the mark already there.
TEST_F(GetTimeMark, NoMarkNoFile) {
    testkit::TsaServer good(authority().tsa);
    writeFile(dir_.file("other.txt"), "another document");
    // askAuthority posts openssl's own query, so these replies are genuine signed responses, but
    // one is for another document and one is for SHA-512, while getMark asks SHA-256. Both were
    // made without a nonce.
    const std::string otherMark = tmtest::askAuthority(dir_, good.port(), dir_.file("other.txt"));
    const std::string sha512Mark = tmtest::askAuthority(dir_, good.port(), doc(), "-sha512");
    testkit::TsaServerOptions rejecting;
    rejecting.status = "rejection";
    testkit::TsaServerOptions waiting;
    waiting.status = "waiting";
    testkit::TsaServer refusing(authority().tsa, rejecting);
    testkit::TsaServer later(authority().tsa, waiting);
    CapturingServer replayOther(otherMark);
    CapturingServer replaySha512(sha512Mark);
    CapturingServer empty("");
    CapturingServer serverError("oops", 500);
    // Half of a valid DER response, which cannot be parsed.
    CapturingServer truncated(otherMark.substr(0, otherMark.size() / 2));
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"rejection", refusing.url()},
        {"waiting", later.url()},
        {"mark of another document", replayOther.url()},
        {"imprint of another algorithm", replaySha512.url()},
        {"empty reply", empty.url()},
        {"HTTP 500", serverError.url()},
        {"cut reply", truncated.url()},
    };
    makeOutFolder();
    writeFile(out(), "the mark from yesterday");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getMark(doc(), out(), c.url), TOLM_FAIL);
        EXPECT_EQ(readFile(out()), "the mark from yesterday");
        EXPECT_EQ(folderEntries(dir_.file("marks")), std::vector<std::string>{"doc.tsr"});
        SET_NetworkState(1);  // the default callback takes the library offline after a failed transfer
    }
    // With no older mark present, a rejection must still create no file.
    unlink(out().c_str());
    EXPECT_EQ(getMark(doc(), out(), refusing.url()), TOLM_FAIL);
    EXPECT_FALSE(fileExists(out()));
}

// Each bad argument must give TOLM_FAIL with no request reaching the server. Checks of arguments
// and paths therefore come before any transfer.
TEST_F(GetTimeMark, RefusedBeforeAnyTransfer) {
    CapturingServer capture;
    makeOutFolder();
    const std::string link = dir_.file("marks/link.txt");
    // A hard link inside the output folder gives the document a second name. Writing the mark
    // there would overwrite the document, so that case must be refused too.
    ASSERT_EQ(::link(doc().c_str(), link.c_str()), 0);
    struct Case {
        const char* name;
        std::string document;
        std::string output;
        int selector;
        const char* policy;
    };
    // Only selectors 0 and 1 are accepted. A policy must be a dotted identifier with numeric arcs
    // or a known name, the document must be a readable file, and the output's folder must exist.
    const Case cases[] = {
        {"digest selector 2", doc(), out(), 2, nullptr},
        {"digest selector -1", doc(), out(), -1, nullptr},
        {"policy that is no object identifier", doc(), out(), 1, "not an oid"},
        {"policy with a bad arc", doc(), out(), 1, "1.2.x"},
        {"missing document", dir_.file("missing.txt"), out(), 1, nullptr},
        {"folder as document", dir_.path(), out(), 1, nullptr},
        {"output folder missing", doc(), dir_.file("nowhere/doc.tsr"), 1, nullptr},
        {"empty output path", doc(), "", 1, nullptr},
        {"output is the document", doc(), doc(), 1, nullptr},
        {"output is a link to the document", doc(), link, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getMark(c.document, c.output, capture.url(), c.selector, c.policy), TOLM_FAIL);
        EXPECT_EQ(capture.requests(), 0u);
    }
    // A null URL, then a null output path, are refused the same way.
    EXPECT_EQ(TolmSec_GetTSATimeMark(doc().c_str(), nullptr, 1, nullptr, nullptr, nullptr, out().c_str(), nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              TOLM_FAIL);
    EXPECT_EQ(TolmSec_GetTSATimeMark(doc().c_str(), nullptr, 1, capture.url().c_str(), nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              TOLM_FAIL);
    EXPECT_EQ(capture.requests(), 0u);
    // Only the link remains in the folder, so no refused case created a file.
    EXPECT_EQ(folderEntries(dir_.file("marks")), std::vector<std::string>{"link.txt"});
    // The document keeps its bytes, including in the cases that name it as the output.
    EXPECT_EQ(readFile(doc()), "the document to mark\n");
}

TEST_F(GetTimeMark, BasicCredentials) {
    makeOutFolder();
    {
        CapturingServer capture;
        getMark(doc(), out(), capture.url(), 1, nullptr, "account", "pass:word");
        // The header is "Basic " and the unbroken base64 of user, colon and password. The
        // password's own colon is sent as is, so "account:pass:word" is encoded whole.
        EXPECT_EQ(capture.authorization(0), "Basic " + tmtest::base64Lines("account:pass:word", 0));
    }
    testkit::TsaServerOptions options;
    options.user = "account";
    options.password = "pass:word";
    testkit::TsaServer server(authority().tsa, options);
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        int result;
    };
    // The authority demands this exact pair; a wrong password, no credentials, or a user alone
    // must all fail.
    const Case cases[] = {
        {"right", "account", "pass:word", TOLM_OK},
        {"wrong password", "account", "guess", TOLM_FAIL},
        {"none", nullptr, nullptr, TOLM_FAIL},
        {"user without password", "account", nullptr, TOLM_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(out().c_str());
        EXPECT_EQ(getMark(doc(), out(), server.url(), 1, nullptr, c.user, c.password), c.result);
        // A file exists afterwards exactly when the call succeeded.
        EXPECT_EQ(fileExists(out()), c.result == TOLM_OK);
        // A failed transfer leaves the library offline; going back online lets the next case reach
        // the server.
        SET_NetworkState(1);
    }
}

// Under a traced network, the password goes out on three failing paths: an account-error reply, an
// authority that rejects it, and a URL that is a file path. Neither the password nor its Basic
// encoding may appear in the trace.
TEST_F(GetTimeMark, PasswordNeverReachesTheLog) {
    const std::string log = dir_.file("trace.log");
    makeOutFolder();
    const char* password = "Sesame-4711-secret";
    {
        testkit::TracedNetwork network(log);
        {
            CapturingServer capture("-1021");
            getMark(doc(), out(), capture.url(), 1, nullptr, "account", password);
        }
        testkit::TsaServerOptions options;
        options.user = "account";
        options.password = "something else";
        testkit::TsaServer server(authority().tsa, options);
        getMark(doc(), out(), server.url(), 1, nullptr, "account", password);
        getMark(doc(), out(), dir_.file("not-a-url"), 1, nullptr, "account", password);
    }
    // A trace that was never written counts as empty text.
    const std::string text = fileExists(log) ? readFile(log) : "";
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_EQ(text.find(tmtest::base64Lines(std::string("account:") + password, 0)), std::string::npos);
}

TEST_F(GetTimeMark, OfflineWritesNothing) {
    CapturingServer capture;
    makeOutFolder();
    // Offline, no request may be sent and no output written, whether the output is absent or
    // already present.
    SET_NetworkState(0);
    EXPECT_EQ(getMark(doc(), out(), capture.url()), TOLM_FAIL);
    EXPECT_EQ(capture.requests(), 0u);
    EXPECT_FALSE(fileExists(out()));
    EXPECT_EQ(folderEntries(dir_.file("marks")), std::vector<std::string>{});
    writeFile(out(), "the mark from yesterday");
    EXPECT_EQ(getMark(doc(), out(), capture.url()), TOLM_FAIL);
    EXPECT_EQ(readFile(out()), "the mark from yesterday");
    EXPECT_EQ(folderEntries(dir_.file("marks")), std::vector<std::string>{"doc.tsr"});
}

// A transfer to a port found free fails to connect, and each failure calls the network callback
// once. As checked below, answer 0 keeps the state at 1, and answer 1 turns it to 0.
TEST_F(GetTimeMark, FailedTransferAsksTheCallback) {
    makeOutFolder();
    testkit::TracedNetwork network(dir_.file("trace.log"));
    auto& calls = testkit::TracedNetwork::calls;
    auto& answer = testkit::TracedNetwork::answer;
    const std::string closed = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/tsa";
    answer = 0;
    EXPECT_EQ(getMark(doc(), out(), closed), TOLM_FAIL);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GET_NetworkState(), 1);
    answer = 1;
    EXPECT_EQ(getMark(doc(), out(), closed), TOLM_FAIL);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(GET_NetworkState(), 0);
    // Offline now: no transfer, no question.
    CapturingServer capture;
    // Once offline, the library neither sends the request nor calls the callback again.
    EXPECT_EQ(getMark(doc(), out(), capture.url()), TOLM_FAIL);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(capture.requests(), 0u);
}

}  // namespace
