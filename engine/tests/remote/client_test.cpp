// The WS_ exports against the test service: what is sent, what is read, and
// that nothing leaves when the library is not started, offline, or its root
// certificate file is not the one built in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <vector>

#include "remote/soap_message.h"
#include "remote_fixture.h"
#include "rootdb_kit.h"
#include "tinyproxy.h"

namespace {

using remotetest::RemoteTest;
using testkit::remote::Recorded;

// The output area size that the session calls are given.
constexpr int kArea = 500;

struct Area {
    std::vector<char> bytes;
    char* text;
    // Filled with 'x' so a test can tell exactly which bytes a call wrote. text is what the calls
    // receive by address.
    explicit Area(size_t size = kArea) : bytes(size, 'x'), text(bytes.data()) {}
};

// Builds the expected body with the library's own message builder, so tests compare byte for byte
// with what should be sent.
std::string certlistop(const char* user, const char* password, const char* otpType) {
    halvard::remote::Identity id;
    id.user = user;
    id.password = password;
    id.otpType = otpType;
    return halvard::remote::certlistopMessage(id).text();
}

class WsClientTest : public RemoteTest {};

TEST_F(WsClientTest, TestUrlAnswersOneOnlyForABody) {
    SKIP_WITHOUT_TEST_ROOT();
    EXPECT_EQ(WS_TestUrl(url().c_str()), 1);
    // Any path on the service that answers with a body counts as up.
    EXPECT_EQ(WS_TestUrl(("https://localhost:" + std::to_string(service().port()) + "/x").c_str()), 1);
    const auto sent = service().requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    // Even the GET carries the XML content type.
    EXPECT_EQ(sent[0].contentType, "text/xml;charset=\"utf-8\"");
    EXPECT_EQ(sent[0].body, "");

    // The service's behaviour is chosen by fault names. With "get-empty" the GET returns no body
    // and the test answers 0.
    service().setFaults({"get-empty"});
    EXPECT_EQ(WS_TestUrl(url().c_str()), 0);
    service().setFaults({"redirect-https"});
    EXPECT_EQ(WS_TestUrl(url().c_str()), 1);  // one redirect, still https
    EXPECT_EQ(WS_TestUrl(nullptr), 0);
    EXPECT_NE(log().find("Inizio test WS"), std::string::npos);
    EXPECT_NE(log().find("Fine Test WS"), std::string::npos);
}

TEST_F(WsClientTest, NothingGoesOutInClear) {
    SKIP_WITHOUT_TEST_ROOT();
    const std::string plain = "http://127.0.0.1:" + std::to_string(service().plainPort()) + "/RemoteSign";
    TOLM_CERT records[50];
    EXPECT_EQ(WS_TestUrl(plain.c_str()), 0);
    // The plain http URL of the same service is refused before anything is sent.
    EXPECT_EQ(WS_retriveCerts(plain.c_str(), user(), password(), records, nullptr), -1);
    // A redirect to http would send the password again, in clear.
    service().setFaults({"redirect-http"});
    EXPECT_EQ(WS_TestUrl(url().c_str()), 0);
    EXPECT_EQ(WS_retriveCerts(url().c_str(), user(), password(), records, nullptr), -1);
    for (const Recorded& r : service().requests()) EXPECT_EQ(r.listener, "https") << r.method << " " << r.path;
    // Only the two https requests that received the http redirect arrived, so neither call
    // followed it.
    EXPECT_EQ(service().count(), 2);
}

TEST_F(WsClientTest, CertificateListRecords) {
    SKIP_WITHOUT_TEST_ROOT();
    std::vector<TOLM_CERT> records(50);
    memset(records.data(), 0x5a, records.size() * sizeof(TOLM_CERT));
    // The otp type "VIP" goes into the request body, as the check below shows.
    ASSERT_EQ(WS_retriveCerts(url().c_str(), user(), password(), records.data(), "VIP"), 3);
    const char* ids[] = {"RS-0001", "RS-0002", "RS-0003"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_STREQ(records[i].NickName, ids[i]);
        EXPECT_STREQ(records[i].GivenName, "Mario");
        EXPECT_STREQ(records[i].SurName, "Rossi");
        EXPECT_EQ(records[i].CrlStatus, TOLM_CRL_NOT_CHECKED);
        EXPECT_EQ(records[i].OcspStatus, TOLM_OCSP_NOT_CHECKED);
        EXPECT_EQ(records[i].CertSignOk, 0);
        // The root check depends on whether the test anchor is installed.
        if (testkit::rootdb::testAnchorAvailable()) {
            EXPECT_EQ(records[i].CertRootOk, 1);
        }
    }
    const auto sent = service().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/RemoteSign");
    EXPECT_EQ(sent[0].contentType, "text/xml;charset=\"utf-8\"");
    // The password holds "<", "&", ">" and quotes: escaped once, received intact.
    EXPECT_EQ(sent[0].body, certlistop(user(), password(), "VIP"));
    // The password and the key are masked in the log.
    EXPECT_NE(log().find("<userPWD>*****</userPWD>"), std::string::npos);
    EXPECT_NE(log().find("<key>*****</key>"), std::string::npos);

    service().setFaults({"no-content"});
    // Without an otp type the request carries "IK1". "no-content" drops one entry, so RS-0003
    // moves up to index 1.
    ASSERT_EQ(WS_retriveCerts(url().c_str(), user(), password(), records.data(), nullptr), 2);
    EXPECT_STREQ(records[1].NickName, "RS-0003");
    EXPECT_EQ(service().requests().back().body, certlistop(user(), password(), "IK1"));
    service().setFaults({"bad-content"});
    EXPECT_EQ(WS_retriveCerts(url().c_str(), user(), password(), records.data(), nullptr), 2);
}

TEST_F(WsClientTest, BrokenRepliesFailEveryOperation) {
    SKIP_WITHOUT_TEST_ROOT();
    // Every fault must fail all four reading operations, and the session calls must leave their
    // areas as an empty string rather than half-written text.
    const char* faults[] = {"empty",     "http-500",  "bad-xml",          "no-body",        "no-response",
                            "no-return", "oversized", "entity-expansion", "external-entity"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        service().setFaults({fault});
        TOLM_CERT records[50];
        EXPECT_EQ(WS_retriveCerts(url().c_str(), user(), password(), records, nullptr), -1);
        EXPECT_EQ(Tolm_retrivePin(url().c_str(), user(), password(), nullptr), nullptr);
        Area area;
        EXPECT_EQ(WS_GetSession(url().c_str(), user(), password(), &area.text, kArea), -1);
        EXPECT_STREQ(area.text, "");
        Area closed;
        EXPECT_EQ(WS_CloseSession(url().c_str(), user(), password(), "S", &closed.text, kArea), -1);
        EXPECT_STREQ(closed.text, "");
    }
    service().setFaults({});
    TOLM_CERT records[50];
    // With no fault set, a wrong password alone still gives -1.
    EXPECT_EQ(WS_retriveCerts(url().c_str(), user(), "wrong", records, nullptr), -1);
}

TEST_F(WsClientTest, AccountPinIsTheLastKey) {
    SKIP_WITHOUT_TEST_ROOT();
    struct Case {
        const char* fault;
        const char* expected;
    };
    // "" sets no fault. With two keys the PIN is still the last key, and with no key the result is
    // null.
    const Case cases[] = {{"", pin()}, {"two-keys", pin()}, {"no-key", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        service().setFaults({c.fault});
        char* got = Tolm_retrivePin(url().c_str(), user(), password(), "VIP");
        if (c.expected == nullptr)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, c.expected);
        BASE_free(got);
    }
    EXPECT_EQ(service().requests().back().body, certlistop(user(), password(), "VIP"));
}

TEST_F(WsClientTest, SessionsOpenAndClose) {
    SKIP_WITHOUT_TEST_ROOT();
    Area area;
    ASSERT_EQ(WS_GetSession(url().c_str(), user(), password(), &area.text, kArea), 0);
    const std::string session = area.text;
    keepOutOfLog(session);
    EXPECT_EQ(session.rfind("SESSION-", 0), 0u);
    // The service counts one open session after the call.
    EXPECT_EQ(service().openSessions(), 1);
    EXPECT_NE(log().find("Sessione Aperta *****"), std::string::npos);
    EXPECT_NE(log().find("<return>*****</return>"), std::string::npos);

    Area reply;
    ASSERT_EQ(WS_CloseSession(url().c_str(), user(), password(), session.c_str(), &reply.text, kArea), 0);
    EXPECT_STREQ(reply.text, "OK");
    EXPECT_EQ(service().openSessions(), 0);
    EXPECT_EQ(service().requests().back().body,
              halvard::remote::closeSessionMessage(user(), password(), session.c_str()).text());
}

TEST_F(WsClientTest, SessionTextsWholeOrNotAtAll) {
    SKIP_WITHOUT_TEST_ROOT();
    // Exactly the text and its terminator fit.
    Area first;
    // If the session text is 20 characters, an area of 21 succeeds and an area of 20 fails. The
    // failure writes only a terminator at byte 0, so byte 1 keeps its 'x'.
    ASSERT_EQ(WS_GetSession(url().c_str(), user(), password(), &first.text, kArea), 0);
    const size_t length = strlen(first.text);
    keepOutOfLog(first.text);
    Area exact(length + 1);
    ASSERT_EQ(WS_GetSession(url().c_str(), user(), password(), &exact.text, static_cast<int>(length + 1)), 0);
    keepOutOfLog(exact.text);
    EXPECT_EQ(strlen(exact.text), length);
    Area tooSmall(length);
    EXPECT_EQ(WS_GetSession(url().c_str(), user(), password(), &tooSmall.text, static_cast<int>(length)), -1);
    EXPECT_EQ(tooSmall.bytes[0], '\0');
    EXPECT_EQ(tooSmall.bytes[1], 'x');

    // A session text too long for the 500-byte area fails both calls with an empty result.
    service().setFaults({"long-session"});
    Area area;
    EXPECT_EQ(WS_GetSession(url().c_str(), user(), password(), &area.text, kArea), -1);
    EXPECT_STREQ(area.text, "");
    EXPECT_EQ(WS_CloseSession(url().c_str(), user(), password(), "S", &area.text, kArea), -1);
    EXPECT_STREQ(area.text, "");

    // Markup in a session text comes back and goes out again intact.
    service().setFaults({"session-markup"});
    ASSERT_EQ(WS_GetSession(url().c_str(), user(), password(), &area.text, kArea), 0);
    const std::string session = area.text;
    keepOutOfLog(session);
    // Markup characters come back unescaped and are sent back out intact on close.
    EXPECT_EQ(session.rfind("S<&>'\"SESSION-", 0), 0u);
    Area reply;
    EXPECT_EQ(WS_CloseSession(url().c_str(), user(), password(), session.c_str(), &reply.text, kArea), 0);
    EXPECT_STREQ(reply.text, "OK");

    // A null target pointer, a null pointer-to-pointer and a size of 0 are each refused.
    char* none = nullptr;
    EXPECT_EQ(WS_GetSession(url().c_str(), user(), password(), &none, kArea), -1);
    EXPECT_EQ(WS_GetSession(url().c_str(), user(), password(), nullptr, kArea), -1);
    EXPECT_EQ(WS_GetSession(url().c_str(), user(), password(), &area.text, 0), -1);
}

struct Operation {
    const char* name;
    std::function<bool(const std::string& url, const char* user, const char* password)> call;
};

// Each entry returns true only when its call reports success. WS_test gives no result, so its
// entry always returns false, and only the service's request count shows whether it sent anything.
const Operation kOperations[] = {
    {"WS_TestUrl", [](const std::string& url, const char*, const char*) { return WS_TestUrl(url.c_str()) == 1; }},
    {"WS_retriveCerts",
     [](const std::string& url, const char* user, const char* password) {
         std::vector<TOLM_CERT> records(50);
         return WS_retriveCerts(url.c_str(), user, password, records.data(), nullptr) >= 0;
     }},
    {"WS_GetSession",
     [](const std::string& url, const char* user, const char* password) {
         Area area;
         return WS_GetSession(url.c_str(), user, password, &area.text, kArea) == 0;
     }},
    {"WS_CloseSession",
     [](const std::string& url, const char* user, const char* password) {
         Area area;
         return WS_CloseSession(url.c_str(), user, password, "S", &area.text, kArea) == 0;
     }},
    {"Tolm_retrivePin",
     [](const std::string& url, const char* user, const char* password) {
         char* pin = Tolm_retrivePin(url.c_str(), user, password, nullptr);
         BASE_free(pin);
         return pin != nullptr;
     }},
    {"WS_test",
     [](const std::string& url, const char*, const char*) {
         WS_test(url.c_str(), "<x/>", 4, 0);
         return false;
     }},
};

TEST_F(WsClientTest, AlteredRootCertificateSendsNothing) {
    SKIP_WITHOUT_TEST_ROOT();
    const std::string good = testkit::readFile(testkit::remote::RemoteService::rootCerPath());
    std::string oneByte = good;
    // Flips the lowest bit of the middle byte, the smallest change to the file.
    oneByte[oneByte.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        bool present;
        std::string bytes;
        // A missing file has no bytes to compute a value from, so only the present cases log one.
        bool computed;  // the log shows the computed value
    };
    const Case cases[] = {
        {"one byte changed", true, oneByte, true},
        {"a byte added", true, good + "\n", true},
        {"the same certificate as PEM", true, testkit::readFile(testkit::remote::RemoteService::rootPemPath()), true},
        {"empty", true, "", true},
        {"missing", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.present)
            testkit::writeFile(rootCer(), c.bytes);
        else
            remove(rootCer().c_str());
        for (const auto& op : kOperations) {
            SCOPED_TRACE(op.name);
            EXPECT_FALSE(op.call(url(), user(), password()));
        }
        // Nothing at all reached the service for any operation.
        EXPECT_EQ(service().count(), 0);
        const std::string text = log();
        EXPECT_NE(text.find("File Root Alterato"), std::string::npos);
        EXPECT_NE(text.find("Path:" + rootCer()), std::string::npos);
        EXPECT_EQ(text.find("Calcolato:") != std::string::npos, c.computed);
        // Clearing between cases keeps each case's log checks to its own output.
        clearLog();
    }
    // Back to the installed file: the same calls go out.
    testkit::writeFile(rootCer(), good);
    // With the installed file back, the first operation (WS_TestUrl) succeeds and is the only
    // request counted.
    EXPECT_TRUE(kOperations[0].call(url(), user(), password()));
    EXPECT_EQ(service().count(), 1);
}

TEST_F(WsClientTest, ARealIntegrityValueRefusesTheTestRoot) {
    // Runs only when the build does not trust the test root, in which case every operation must be
    // refused before sending.
    if (testkit::remote::RemoteService::rootTrusted()) GTEST_SKIP() << "the build trusts the test service root";
    for (const auto& op : kOperations) {
        SCOPED_TRACE(op.name);
        EXPECT_FALSE(op.call(url(), user(), password()));
    }
    EXPECT_EQ(service().count(), 0);
    EXPECT_NE(log().find("File Root Alterato"), std::string::npos);
}

TEST_F(WsClientTest, NotStartedOrOfflineSendsNothing) {
    SKIP_WITHOUT_TEST_ROOT();
    // Static so the capture-free lambda below can count through it, and reset at the start in case
    // the test runs again.
    static std::atomic<int> asked{0};
    asked = 0;
    SET_NetworkFunction([] { return ++asked, 1; });
    // With the network state at 0 every operation fails, and none of them reaches the service.
    SET_NetworkState(0);
    for (const auto& op : kOperations) {
        SCOPED_TRACE(op.name);
        EXPECT_FALSE(op.call(url(), user(), password()));
    }
    SET_NetworkState(1);
    // With the engine stopped, the same operations again send nothing.
    stopEngine();
    for (const auto& op : kOperations) {
        SCOPED_TRACE(op.name);
        EXPECT_FALSE(op.call(url(), user(), password()));
    }
    EXPECT_EQ(service().count(), 0);
    // Remote requests never ask the failure question.
    startEngine();
    service().setFaults({"http-500"});
    // A failed remote request (http-500) leaves the counter at 0 and the state at 1, so it never
    // consults the network function.
    EXPECT_FALSE(kOperations[1].call(url(), user(), password()));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(GET_NetworkState(), 1);
    // Cleared so later tests do not call this counter.
    SET_NetworkFunction(nullptr);
}

TEST_F(WsClientTest, ThroughTheStoredProxy) {
    SKIP_WITHOUT_TEST_ROOT();
    // libcurl always tunnels https through an HTTP proxy (CONNECT).
    testkit::Tinyproxy proxy({0, "", "", {service().port()}});
    Tolm_SetProxy("127.0.0.1", proxy.portText().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<TOLM_CERT> records(50);
    EXPECT_EQ(WS_retriveCerts(url().c_str(), user(), password(), records.data(), nullptr), 3);
    EXPECT_TRUE(proxy.sawConnect()) << proxy.log();

    // The second proxy is given port 1 in place of the service's port. The call fails, and the
    // service still counts only the one request from the first proxy.
    testkit::Tinyproxy refusing({0, "", "", {1}});
    Tolm_SetProxy("127.0.0.1", refusing.portText().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(WS_retriveCerts(url().c_str(), user(), password(), records.data(), nullptr), -1);
    EXPECT_EQ(service().count(), 1);
}

TEST_F(WsClientTest, SelfTestTakesItsAccountFromTheEnvironment) {
    SKIP_WITHOUT_TEST_ROOT();
    // The last four characters, "tail", lie beyond the length passed, so the body must end at the
    // closing tag with its CRLF and entity intact.
    const std::string message = "<probe a='1'>&amp;\r\n</probe>tail";
    // With no account in the environment the certificate-list step is skipped, so only the message
    // itself is sent.
    unsetenv("OSTROVA_WS_TEST_USER");
    unsetenv("OSTROVA_WS_TEST_PASSWORD");
    WS_test(url().c_str(), message.c_str(), static_cast<int>(message.size() - 4), 0);
    auto sent = service().requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, message.substr(0, message.size() - 4));
    EXPECT_NE(log().find("certificate list skipped"), std::string::npos);
    EXPECT_NE(log().find("Inizio Test Invio WS"), std::string::npos);
    EXPECT_NE(log().find("Fine Test Invio WS"), std::string::npos);

    // A length past the terminator stops at the terminator.
    setenv("OSTROVA_WS_TEST_USER", user(), 1);
    setenv("OSTROVA_WS_TEST_PASSWORD", password(), 1);
    // A length of 100000 stops at the terminator, so the whole message goes out. With the account
    // set, a certlistop request with "IK1" follows it.
    WS_test(url().c_str(), message.c_str(), 100000, 0);
    unsetenv("OSTROVA_WS_TEST_USER");
    unsetenv("OSTROVA_WS_TEST_PASSWORD");
    sent = service().requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].body, message);
    EXPECT_EQ(sent[2].body, certlistop(user(), password(), "IK1"));
}

}  // namespace
