// PIN and PUK changes and the unblock on a SoftHSM2 token behind the test
// module: the codes really change, refusals map to the two failure codes,
// and no path leaves a session or a login (above all the security
// officer's) behind.
#include <string>

#include "card_fixture.h"

namespace cardtest {
namespace {

using PinTest = CardTest;

enum Op { ChangePin, ChangePuk, Unblock };

// Maps each Op to its engine call; Unblock leaves the switch and reaches Tolm_InitCardPassword
// after it. For Unblock, code is the PUK and newCode the new PIN.
int run(Op op, const std::string& slotId, const char* tokenIndex, const char* code, const char* newCode) {
    switch (op) {
        case ChangePin:
            return Tolm_ChangeCardPassword(slotId.c_str(), tokenIndex, code, newCode);
        case ChangePuk:
            return Tolm_ChangeSsoCardPassword(slotId.c_str(), tokenIndex, code, newCode);
        case Unblock:
            break;
    }
    return Tolm_InitCardPassword(slotId.c_str(), tokenIndex, code, newCode);
}

// The function each Op calls, used in traces and to build the log record the first test expects.
const char* nameOf(Op op) {
    return op == ChangePin   ? "Tolm_ChangeCardPassword"
           : op == ChangePuk ? "Tolm_ChangeSsoCardPassword"
                             : "Tolm_InitCardPassword";
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(PinTest, CodesChangeOnTheCard) {
    TRACE_setDebugMode(3);
    startBoth();
    // Eight characters each, all accepted by the token; the two-character "12" below is the one it
    // refuses.
    const std::string pin2 = "Zq7PinXy", puk2 = "Wv3PukQr", pin3 = "Hk5PinLm";

    // The card texts come slot first here; the test module is token index 1.
    EXPECT_EQ(Tolm_ChangeCardPassword(slot().c_str(), carta(), token.pin.c_str(), pin2.c_str()), TOLM_OK);
    expectNoSession();
    // The old PIN no longer logs in, so the change reached the token.
    EXPECT_EQ(cardLogin(slot().c_str(), carta(), token.pin.c_str()), TOLM_LOGIN_REFUSED);
    EXPECT_EQ(cardLogin(slot().c_str(), carta(), pin2.c_str()), TOLM_OK);
    // A wrong old PIN changes nothing.
    EXPECT_EQ(Tolm_ChangeCardPassword(slot().c_str(), carta(), token.pin.c_str(), pin3.c_str()), TOLM_LOGIN_REFUSED);
    EXPECT_EQ(cardLogin(slot().c_str(), carta(), pin2.c_str()), TOLM_OK);
    // A new PIN the card refuses (too short) leaves no login behind: the
    // next change goes through.
    EXPECT_EQ(Tolm_ChangeCardPassword(slot().c_str(), carta(), pin2.c_str(), "12"), TOLM_FAIL);
    expectNoSession();
    EXPECT_EQ(Tolm_ChangeCardPassword(slot().c_str(), carta(), pin2.c_str(), pin3.c_str()), TOLM_OK);
    EXPECT_EQ(cardLogin(slot().c_str(), carta(), pin3.c_str()), TOLM_OK);

    // The PUK: changed, then only the new one unblocks.
    EXPECT_EQ(Tolm_ChangeSsoCardPassword(slot().c_str(), carta(), token.soPin.c_str(), puk2.c_str()), TOLM_OK);
    expectNoSession();
    // The PUK that was just replaced is refused now.
    EXPECT_EQ(Tolm_ChangeSsoCardPassword(slot().c_str(), carta(), token.soPin.c_str(), puk2.c_str()),
              TOLM_LOGIN_REFUSED);
    // Unblocking with the old PUK is refused and, as the next line shows, leaves the PIN as it
    // was.
    EXPECT_EQ(Tolm_InitCardPassword(slot().c_str(), carta(), token.soPin.c_str(), pin2.c_str()), TOLM_LOGIN_REFUSED);
    EXPECT_EQ(cardLogin(slot().c_str(), carta(), pin3.c_str()), TOLM_OK);
    // The new PUK sets the PIN to pin2, so pin3 stops working.
    EXPECT_EQ(Tolm_InitCardPassword(slot().c_str(), carta(), puk2.c_str(), pin2.c_str()), TOLM_OK);
    expectNoSession();
    EXPECT_EQ(cardLogin(slot().c_str(), carta(), pin3.c_str()), TOLM_LOGIN_REFUSED);
    EXPECT_EQ(cardLogin(slot().c_str(), carta(), pin2.c_str()), TOLM_OK);

    std::string records = log();
    // All three calls leave the same closing record from P11_ChangePin, each under its own
    // function name.
    for (Op op : {ChangePin, ChangePuk, Unblock})
        EXPECT_TRUE(contains(
            records, std::string("Function:") + nameOf(op) + "\n\tMessage: P11_ChangePin():Chiusura eseguita\n"))
            << nameOf(op);
    // Neither the starting codes nor any new one may appear anywhere in the log.
    for (const std::string& code : {token.pin, token.soPin, pin2, puk2, pin3})
        EXPECT_FALSE(contains(records, code)) << "a code reached the log";
}

TEST_F(PinTest, RefusalsLeaveNoSessionAndNoLogin) {
    startCarta();
    struct Case {
        Op op;
        const char* function;
        CK_RV rv;
        int result;
        unsigned long logouts;
    };
    // Each row makes one entry point of the test module return an error; logouts is 1 only where
    // the login came first and succeeded, since a failed open or login leaves nothing to log out
    // of.
    const Case cases[] = {
        {ChangePin, "C_OpenSession", CKR_SESSION_COUNT, TOLM_FAIL, 0},
        {ChangePuk, "C_OpenSession", CKR_SESSION_COUNT, TOLM_FAIL, 0},
        {Unblock, "C_OpenSession", CKR_SESSION_COUNT, TOLM_LOGIN_REFUSED, 0},
        {ChangePin, "C_Login", CKR_PIN_LOCKED, TOLM_LOGIN_REFUSED, 0},
        {ChangePuk, "C_Login", CKR_PIN_LOCKED, TOLM_LOGIN_REFUSED, 0},
        {Unblock, "C_Login", CKR_PIN_INCORRECT, TOLM_LOGIN_REFUSED, 0},
        {ChangePin, "C_Login", CKR_USER_ALREADY_LOGGED_IN, TOLM_LOGIN_REFUSED, 0},
        {ChangePin, "C_SetPIN", CKR_PIN_INVALID, TOLM_FAIL, 1},
        {ChangePuk, "C_SetPIN", CKR_PIN_LEN_RANGE, TOLM_FAIL, 1},
        {Unblock, "C_InitPIN", CKR_DEVICE_ERROR, TOLM_FAIL, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.op)) + " " + c.function);
        fault.failWith(c.function, c.rv);
        // Counted before the call, so the difference covers this call alone.
        unsigned long logouts = fault.calls("C_Logout");
        // ChangePin proves the user PIN; ChangePuk and Unblock prove the PUK.
        const char* code = c.op == ChangePin ? token.pin.c_str() : token.soPin.c_str();
        // With only startCarta, the test module is token index "0".
        EXPECT_EQ(run(c.op, slot(), "0", code, "24681357"), c.result);
        EXPECT_EQ(fault.calls("C_Logout") - logouts, c.logouts);
        expectNoSession();
        // Cleared so the next row meets only its own error.
        fault.clearFault(c.function);
    }
    // Nothing changed.
    EXPECT_EQ(cardLogin(slot().c_str(), "0", token.pin.c_str()), TOLM_OK);
    // Changing the PUK to itself succeeds only if the original PUK still stands.
    EXPECT_EQ(run(ChangePuk, slot(), "0", token.soPin.c_str(), token.soPin.c_str()), TOLM_OK);
}

TEST_F(PinTest, AChangeTheCardMadeIsASuccess) {
    startCarta();
    // A refused logout: closing the slot's last session ends the login, so
    // not even the security officer stays logged in.
    fault.failWith("C_Logout", CKR_DEVICE_ERROR);
    // The change returns TOLM_OK although C_Logout fails.
    EXPECT_EQ(run(ChangePuk, slot(), "0", token.soPin.c_str(), "Wv3PukQr"), TOLM_OK);
    expectNoSession();
    EXPECT_EQ(run(Unblock, slot(), "0", "Wv3PukQr", "Zq7PinXy"), TOLM_OK);
    expectNoSession();
    fault.clearFault("C_Logout");
    // Logging in with the PIN set by the unblock proves both changes took effect.
    EXPECT_EQ(cardLogin(slot().c_str(), "0", "Zq7PinXy"), TOLM_OK);

    // A refused close after the change: the PIN is changed all the same, and
    // the user must hear so.
    fault.failWith("C_CloseSession", CKR_DEVICE_ERROR);
    EXPECT_EQ(run(ChangePin, slot(), "0", "Zq7PinXy", "Hk5PinLm"), TOLM_OK);
    fault.clearFault("C_CloseSession");
    EXPECT_EQ(cardLogin(slot().c_str(), "0", "Hk5PinLm"), TOLM_OK);
}

TEST_F(PinTest, CardsThatNameNothingAndMissingCodes) {
    const std::string slotText = slot();
    for (Op op : {ChangePin, ChangePuk, Unblock}) {
        SCOPED_TRACE(nameOf(op));
        // Before any start, all three calls give TOLM_FAIL.
        EXPECT_EQ(run(op, slotText, "0", "12345678", "24681357"), TOLM_FAIL) << "not started";
    }
    startCarta();
    struct Case {
        const char* name;
        std::string slotId;
        const char* tokenIndex;
        bool nullCode, nullNew;
        int change, unblock;  // results of the two changes, of the unblock
    };
    // The two change calls give TOLM_FAIL when the token index or slot names nothing, while the
    // unblock gives TOLM_LOGIN_REFUSED; a NULL code or new code gives TOLM_LOGIN_REFUSED for all
    // three. The slot text is the largest 64-bit unsigned value, 2^64 − 1.
    const Case cases[] = {
        {"token index past the modules", slotText, "1", false, false, TOLM_FAIL, TOLM_LOGIN_REFUSED},
        {"negative token index", slotText, "-1", false, false, TOLM_FAIL, TOLM_LOGIN_REFUSED},
        {"no token index", slotText, nullptr, false, false, TOLM_FAIL, TOLM_LOGIN_REFUSED},
        {"slot that does not exist", "18446744073709551615", "0", false, false, TOLM_FAIL, TOLM_LOGIN_REFUSED},
        {"NULL code", slotText, "0", true, false, TOLM_LOGIN_REFUSED, TOLM_LOGIN_REFUSED},
        {"NULL new code", slotText, "0", false, true, TOLM_LOGIN_REFUSED, TOLM_LOGIN_REFUSED},
    };
    for (const auto& c : cases) {
        for (Op op : {ChangePin, ChangePuk, Unblock}) {
            SCOPED_TRACE(std::string(c.name) + " " + nameOf(op));
            const char* code = c.nullCode ? nullptr : op == ChangePin ? token.pin.c_str() : token.soPin.c_str();
            EXPECT_EQ(run(op, c.slotId, c.tokenIndex, code, c.nullNew ? nullptr : "24681357"),
                      op == Unblock ? c.unblock : c.change);
            // loginCalls stays 0 across every row: each call is refused before any C_Login reaches
            // the module.
            EXPECT_EQ(fault.counters().loginCalls, 0u);
            expectNoSession();
        }
    }
    // The original PIN still works after all the refused calls.
    EXPECT_EQ(cardLogin(slotText.c_str(), "0", token.pin.c_str()), TOLM_OK);
}

}  // namespace
}  // namespace cardtest
