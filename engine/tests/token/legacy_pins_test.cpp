// The older token layer's PIN functions and token serial on SoftHSM2 through
// the test module: every code a PIN function answers, the codes in force on
// the token afterwards, and no session or login left behind on any path.
#include <functional>
#include <regex>
#include <vector>

#include "legacy_fixture.h"
#include "run_program.h"

namespace legacytest {
namespace {

using testkit::pkcs11::kSoftHsmModule;
using LegacyPinTest = LegacyTest;

TEST_F(LegacyPinTest, CodesAndTheTokenAfterwards) {
    ASSERT_EQ(init(), 0);
    std::string pin = token.pin;  // the codes in force on token A
    std::string puk = token.soPin;
    const std::string shortPin = "12";  // SoftHSM2 takes 4 characters at least
    struct Row {
        const char* name;
        std::function<int()> call;
        int expected;
        std::function<void()> after;  // what the row changed on the token
        bool sessionLeft = false;     // the module kept the session it could not close
    };
    auto becomes = [](std::string& code, std::string value) { return [&code, value] { code = value; }; };
    const std::vector<Row> rows = {
        {"layer session held",
         [&] {
             if (loginA() != 0) return -100;
             const int result = P11_ChangePin(slotA, pin.c_str(), "11111111", 1);
             if (P11_PKeyExists("x") != 0 || P11_CloseSession() != 0) return -101;  // still held until here
             return result;
         },
         1, [] {}},
        {"index past the list", [&] { return P11_ChangePin(3, pin.c_str(), "11111111", 1); }, -1, [] {}},
        {"negative index", [&] { return P11_InitPin(-1, puk.c_str(), "11111111"); }, -1, [] {}},
        {"NULL current code", [&] { return P11_ChangePin(slotA, nullptr, "11111111", 1); }, 4, [] {}},
        {"NULL new code", [&] { return P11_ChangePin(slotA, pin.c_str(), nullptr, 1); }, 4, [] {}},
        {"user type 2", [&] { return P11_ChangePin(slotA, pin.c_str(), "11111111", 2); }, 4, [] {}},
        {"NULL new PUK", [&] { return P11_ChangePinPuk(slotA, nullptr, puk.c_str(), "11111111", nullptr); }, 4, [] {}},
        {"NULL PUK to InitPin", [&] { return P11_InitPin(slotA, nullptr, "11111111"); }, 4, [] {}},
        {"C_OpenSession failing",
         [&] {
             fault.failWith("C_OpenSession", CKR_SESSION_COUNT);
             const int result = P11_ChangePin(slotA, pin.c_str(), "11111111", 1);
             fault.clearFault("C_OpenSession");
             return result;
         },
         4, [] {}},
        {"wrong PUK", [&] { return P11_ChangePinPuk(slotA, nullptr, "00000000", "11111111", "22222222"); }, 4, [] {}},
        {"wrong PIN", [&] { return P11_ChangePin(slotA, "00000000", "11111111", 1); }, 4, [] {}},
        {"short PIN refused, PIN and PUK",
         [&] { return P11_ChangePinPuk(slotA, nullptr, puk.c_str(), shortPin.c_str(), "22222222"); }, 16, [] {}},
        {"short PIN refused, InitPin", [&] { return P11_InitPin(slotA, puk.c_str(), shortPin.c_str()); }, 17, [] {}},
        {"short PIN refused, ChangePin", [&] { return P11_ChangePin(slotA, pin.c_str(), shortPin.c_str(), 1); }, 17,
         [] {}},
        {"short PUK refused after the new PIN",
         [&] { return P11_ChangePinPuk(slotA, nullptr, puk.c_str(), "33333333", shortPin.c_str()); }, 17,
         becomes(pin, "33333333")},
        {"C_Logout failing",
         [&] {
             fault.failWith("C_Logout", CKR_DEVICE_ERROR);
             const int result = P11_ChangePin(slotA, pin.c_str(), "44444444", 1);
             fault.clearFault("C_Logout");
             return result;
         },
         6, becomes(pin, "44444444")},
        {"C_CloseSession failing",
         [&] {
             fault.failWith("C_CloseSession", CKR_DEVICE_ERROR);
             const int result = P11_ChangePin(slotA, pin.c_str(), "55555555", 1);
             fault.clearFault("C_CloseSession");
             return result;
         },
         3, becomes(pin, "55555555"), true},
        {"user PIN changed", [&] { return P11_ChangePin(slotA, pin.c_str(), "66666666", 1); }, 0,
         becomes(pin, "66666666")},
        {"user type 0 changes the PUK", [&] { return P11_ChangePin(slotA, puk.c_str(), "77777777", 0); }, 0,
         becomes(puk, "77777777")},
        {"PIN unblocked", [&] { return P11_InitPin(slotA, puk.c_str(), "88888888"); }, 0, becomes(pin, "88888888")},
        {"PIN and PUK", [&] { return P11_ChangePinPuk(slotA, "not read", puk.c_str(), "99999999", "10101010"); }, 0,
         [&] {
             pin = "99999999";
             puk = "10101010";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const unsigned long opened = fault.counters().sessionsOpened;
        EXPECT_EQ(row.call(), row.expected);
        row.after();
        if (row.expected == 4 && std::string(row.name).rfind("NULL", 0) == 0) {
            EXPECT_EQ(fault.counters().sessionsOpened, opened);
        }
        expectSessions(row.sessionLeft ? 1 : 0, 0);
        if (row.sessionLeft) {
            EXPECT_EQ(P11_CloseAllSession(slotA), 0);
        }
        // The codes in force answer, and the call with them leaves nothing.
        EXPECT_EQ(P11_ChangePin(slotA, puk.c_str(), puk.c_str(), 0), 0);
        EXPECT_EQ(P11_ChangePin(slotA, pin.c_str(), pin.c_str(), 1), 0);
        expectSessions(0, 0);
        EXPECT_EQ(P11_login(pin.c_str(), slotA), 0);
        EXPECT_EQ(P11_CloseAll(), 0);
    }
    // The wrong PUK and PIN: no other row got as far as a login.
    EXPECT_EQ(fault.counters().loginCalls - fault.counters().loginsAccepted, 2u);

    const std::string log = engineLog();
    for (const char* line : {"P11_ChangePinPuk():Chiusura eseguita\n", "P11_ChangePin():Chiusura eseguita\n",
                             "P11_InitPin():Chiusura eseguita\n"})
        EXPECT_NE(log.find(std::string("Message type INFO: ") + line), std::string::npos) << line;
    for (const std::string& code : {pin, puk, std::string("66666666"), std::string("77777777")})
        EXPECT_EQ(log.find(code), std::string::npos) << "a code in the log";
}

TEST_F(LegacyPinTest, Serial) {
    auto serialOf = [](int slotIndex) {
        char* serial = P11_GetSerial(slotIndex);
        if (serial == nullptr) return std::string("NULL");
        std::string text(serial);
        BASE_free(serial);
        return text;
    };
    EXPECT_EQ(serialOf(slotA), "");  // no module
    ASSERT_EQ(init(), 0);
    const std::string serial = serialOf(slotA);
    ASSERT_EQ(serial.size(), 16u);
    EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9a-f]{16}"))) << serial;
    const std::string slots = testkit::runProgramOrThrow({"pkcs11-tool", "--module", kSoftHsmModule, "-L"});
    EXPECT_NE(slots.find("serial num         : " + serial), std::string::npos) << slots;
    EXPECT_NE(serialOf(slotB), serial);

    fault.rewriteToken(token.label, "serial", "A12");
    EXPECT_EQ(serialOf(slotA), "A12             ");
    fault.rewriteToken(token.label, "serial", "0123456789abcdefXYZ");  // cut to its width
    EXPECT_EQ(serialOf(slotA), "0123456789abcdef");
    EXPECT_EQ(serialOf(3), "");
    EXPECT_EQ(serialOf(-1), "");
    fault.failWith("C_GetTokenInfo", CKR_DEVICE_ERROR);
    EXPECT_EQ(serialOf(slotA), "");
    expectSessions(0, 0);

    const std::string log = engineLog();
    for (const char* line :
         {"P11_GetSerial();Inizio", "P11_GetSerial();Richiesta PKCS11 OK", "P11_GetSerial();Richiesta PKCS11 KO",
          "P11_GetSerial();Allocazione memoria OK", "P11_GetSerial();Terminatore OK", "P11_GetSerial();Memcpy OK",
          "P11_GetSerial();Terminatore OK Seriale trovato A12             \n"})
        EXPECT_NE(log.find(std::string("Message type DEBUG: ") + line), std::string::npos) << line;
}

}  // namespace
}  // namespace legacytest
