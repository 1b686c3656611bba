// The configured-certificate check against the real library: SoftHSM2
// tokens behind copies of the test module, and the remote-signing test
// service with a closed loopback port as the second service.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "configured_cert.h"
#include "desktop_installation.h"
#include "engine_bridge.h"
#include "fault_module_kit.h"
#include "ostrova.h"
#include "remote_service.h"
#include "softhsm.h"
#include "text_conversion.h"

namespace {

using testkit::DesktopInstallation;
using testkit::pkcs11::FaultModule;
using testkit::pkcs11::TokenEntry;

// A loopback port nothing listens on.
int closedPort() {
    // Binding to port zero lets the system pick a free loopback port, and getsockname reads back
    // which one. The socket is closed without ever listening, so a connection to that port is
    // refused. If socket, bind or getsockname fails, the test is only marked failed, and the
    // function still returns whatever port the address holds.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "no loopback port";
    close(fd);
    return ntohs(address.sin_port);
}

// Each test owns a SoftHSM2 instance, a temporary folder for module copies, an application object,
// and a card array that the check fills as its output buffer.
class ConfiguredCert : public ::testing::Test {
protected:
    // Every test starts as a fresh process: no settings record read yet.
    ConfiguredCert() { forget(); }
    // This undoes what a test may have set, in reverse. It removes the injected coin flip, stops
    // the library and drops the cached settings block, so the next test again starts with no
    // settings read.
    ~ConfiguredCert() override {
        desktop::useCoinFlip(nullptr);
        StopEngine();
        forget();
    }
    // engineSettingsBlock is a global. Deleting it and setting it to null makes the next read load
    // the settings afresh.
    static void forget() {
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
    }

    struct Outcome {
        bool available;
        int count;
        int matched;
    };
    // Both out-parameters are preset to 12345, so a row that expects -1 or 0 fails if the function
    // leaves them untouched.
    Outcome check() {
        Outcome outcome{};
        outcome.count = outcome.matched = 12345;
        outcome.available = IsConfiguredCertAvailable(cards.data(), &outcome.count, &outcome.matched);
        return outcome;
    }

    testkit::pkcs11::SoftHsm hsm;
    testkit::TempDir modules;
    Ostrova app;
    // Fifty entries leave room for every slot the library lists; the tests accept between three
    // and six.
    std::vector<TOLM_CARD> cards = std::vector<TOLM_CARD>(50);
};

// The expected TokenIndex is the module's position in the installation's list: Altro is 0 and the
// first Carta is 1. When two copies hold the same card, the first one wins, so index 2 is never
// reported. Only the padded serial and the module name in its exact case match anything.
TEST_F(ConfiguredCert, ACardMatchesBySerialAndModuleExactly) {
    hsm.createToken({"Carta"});
    // One token seen through three modules: "Altro", then "Carta" twice.
    FaultModule other(modules.path(), "altro"), first(modules.path(), "first"), second(modules.path(), "second");
    // This is the serial as the token reports it, padded with trailing spaces to a fixed width;
    // the trimmed form "1234" does not match.
    const std::string padded = "1234            ";
    // Each copy rewrites the serial of token Carta to 1234, so the same card is seen through every
    // module.
    for (FaultModule* module : {&other, &first, &second}) module->rewriteToken("Carta", "serial", "1234");
    DesktopInstallation installation(
        {{}, std::vector<TokenEntry>{{"Altro", other.path()}, {"Carta", first.path()}, {"Carta", second.path()}}});
    struct Case {
        const char* name;
        const char* token;
        std::string serial;
        const char* module;
        const char* cachedPassword;
        bool available;
        const char* tokenIndex;  // of the matched record: which module copy
    };
    // The two remote rows show that a URL token with no cached password falls back to the card
    // lookup. The token setting keeps its value, as the GetToken check after each row confirms.
    const Case cases[] = {
        {"first of two matches", "0", padded, "Carta", "", true, "1"},
        {"another module", "0", padded, "Altro", "", true, "0"},
        {"trimmed serial", "0", "1234", "Carta", "", false, nullptr},
        {"module in another case", "0", padded, "carta", "", false, nullptr},
        {"unknown serial", "0", "9999            ", "Carta", "", false, nullptr},
        {"remote token without a cached password: card check", "https://127.0.0.1:1/RemoteSign", padded, "Carta", "",
         true, "1"},
        {"remote token, no password, no such card", "https://127.0.0.1:1/RemoteSign", "nothing", "Carta", "", false,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.SetToken(c.token);
        app.SetSerial(FromUtf8(c.serial.c_str()));
        app.SetModule(c.module);
        app.SetCachedPassword(c.cachedPassword);
        const Outcome outcome = check();
        EXPECT_EQ(outcome.available, c.available);
        EXPECT_EQ(app.GetToken(), c.token);
        // SoftHSM2's free slot is listed too, at a place of its own choosing.
        ASSERT_GE(outcome.count, 3);
        ASSERT_LE(outcome.count, 6);
        // Rows with no expected match must report -1, and the record contents are then not
        // checked.
        if (c.tokenIndex == nullptr) {
            EXPECT_EQ(outcome.matched, -1);
            continue;
        }
        ASSERT_GE(outcome.matched, 0);
        ASSERT_LT(outcome.matched, outcome.count);
        // In every matching row the record carries the padded serial, because only the padded form
        // matches.
        const TOLM_CARD& card = cards[outcome.matched];
        EXPECT_EQ(FromLocalField(card.ModuleName), c.module);
        EXPECT_EQ(FromLocalField(card.TokenSerial).utf8_string(), padded);
        EXPECT_STREQ(card.TokenIndex, c.tokenIndex);
    }
}

// engineStarted is 0 before the check and 1 after it. The check starts a stopped library itself
// and leaves it running.
TEST_F(ConfiguredCert, AStoppedLibraryIsStartedAndLeftRunning) {
    hsm.createToken({"Carta"});
    FaultModule module(modules.path(), "carta");
    module.rewriteToken("Carta", "serial", "42");
    DesktopInstallation installation({{}, std::vector<TokenEntry>{{"Carta", module.path()}}});
    ASSERT_EQ(engineStarted, 0);
    app.SetSerial("42              ");
    app.SetModule("Carta");
    const Outcome outcome = check();
    EXPECT_TRUE(outcome.available);
    ASSERT_GE(outcome.matched, 0);
    EXPECT_STREQ(cards[outcome.matched].TokenSerial, "42              ");
    EXPECT_EQ(engineStarted, 1);
}

// With no token list, the library does not start. The check reports no card (count 0, index -1),
// and engineStarted stays 0.
TEST_F(ConfiguredCert, ALibraryThatDoesNotStartFindsNoCard) {
    DesktopInstallation installation({{}, std::nullopt});
    app.SetSerial("42              ");
    app.SetModule("Carta");
    const Outcome outcome = check();
    EXPECT_FALSE(outcome.available);
    EXPECT_EQ(outcome.matched, -1);
    EXPECT_EQ(outcome.count, 0);
    EXPECT_EQ(engineStarted, 0);
}

// The coin decides which of the two configured servers the check tries first. With coin 1 it asks
// up, which sees one request. With coin 0 it tries down, which refuses the connection, and then
// takes up without asking it. In both cases the token becomes up's URL, and the result is true
// only when the cached password belongs to the configured user. With no password the card check
// runs, no card matches "none", and the token keeps its value.
TEST_F(ConfiguredCert, TheRemoteAccountPicksAServiceAndNeedsThePasswordOfItsUser) {
    if (!testkit::remote::RemoteService::rootTrusted()) GTEST_SKIP() << "the build refuses the test service root";
    testkit::remote::RemoteService service;
    DesktopInstallation installation;
    // The library is already running, so the check has no start of its own to make.
    ASSERT_EQ(StartEngine(), 0);
    const wxString up = FromUtf8(service.url().c_str());
    const wxString down = wxString::Format("https://127.0.0.1:%d/RemoteSign", closedPort());
    app.SetServerAS(up);
    app.SetServerAS2(down);
    app.SetUserNameAS("tester");
    app.SetSerial("none");
    app.SetModule("none");
    struct Case {
        const char* name;
        int coin;
        const char* password;
        const char* passwordUser;
        bool available;
        wxString token;
        int requests;  // reaching the service that answers
    };
    const Case cases[] = {
        {"1: the first service answers", 1, "pw", "tester", true, up, 1},
        {"0: the second does not, the first is taken untested", 0, "pw", "tester", true, up, 0},
        {"password of another user", 1, "pw", "other", false, up, 1},
        {"password of no user", 0, "pw", "", false, up, 0},
        {"no password: the card check", 1, "", "tester", false, "https://start", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting per row makes requests count only this row's calls.
        service.reset();
        // The lambda holds the row by reference; it stays valid through check, and the fixture's
        // destructor clears the hook.
        desktop::useCoinFlip([&c] { return c.coin; });
        // Every row starts from the same token, so a changed token shows which server the check
        // chose.
        app.SetToken("https://start");
        app.SetCachedPassword(c.password);
        app.SetCachedPasswordUser(c.passwordUser);
        const Outcome outcome = check();
        EXPECT_EQ(outcome.available, c.available);
        EXPECT_EQ(outcome.matched, -1);
        EXPECT_EQ(outcome.count, 0);
        EXPECT_EQ(app.GetToken(), c.token);
        EXPECT_EQ(service.count(), c.requests);
    }
}

}  // namespace
