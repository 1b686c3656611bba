// cardLogin: the PIN check before card signing, given the card as the
// exports read it from its texts (slot id, token index).
#include "card_fixture.h"

namespace cardtest {
namespace {

using CardLoginTest = CardTest;

TEST_F(CardLoginTest, NotStarted) {
    EXPECT_EQ(cardLogin(slot().c_str(), "0", token.pin.c_str()), TOLM_NOT_STARTED);
    startCarta();
    Tolm_Terminate();
    EXPECT_EQ(cardLogin(slot().c_str(), "0", token.pin.c_str()), TOLM_NOT_STARTED);
}

TEST_F(CardLoginTest, OutcomesLeaveNoSessionAndNoLogin) {
    startBoth();
    struct Case {
        const char* name;
        const char* pin;
        const char* faultFunction;  // nullptr: none
        CK_RV faultRv;
        int result;
        unsigned long logins;   // C_Login calls made
        unsigned long logouts;  // C_Logout calls made
    };
    const std::string right = token.pin;
    const Case cases[] = {
        {"right PIN", right.c_str(), nullptr, CKR_OK, TOLM_OK, 1, 1},
        {"wrong PIN", "00000000", nullptr, CKR_OK, TOLM_LOGIN_REFUSED, 1, 0},
        {"empty PIN", "", nullptr, CKR_OK, TOLM_LOGIN_REFUSED, 1, 0},
        {"locked PIN", right.c_str(), "C_Login", CKR_PIN_LOCKED, TOLM_LOGIN_REFUSED, 1, 0},
        {"no session left", right.c_str(), "C_OpenSession", CKR_SESSION_COUNT, TOLM_LOGIN_REFUSED, 0, 0},
        {"NULL PIN", nullptr, nullptr, CKR_OK, TOLM_LOGIN_REFUSED, 0, 0},
        // Closing the slot's last session still ends the login.
        {"logout refused", right.c_str(), "C_Logout", CKR_DEVICE_ERROR, TOLM_OK, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.faultFunction != nullptr) fault.failWith(c.faultFunction, c.faultRv);
        unsigned long logins = fault.counters().loginCalls, logouts = fault.calls("C_Logout");
        EXPECT_EQ(cardLogin(slot().c_str(), carta(), c.pin), c.result);
        EXPECT_EQ(fault.counters().loginCalls - logins, c.logins);
        EXPECT_EQ(fault.calls("C_Logout") - logouts, c.logouts);
        expectNoSession();
        if (c.faultFunction != nullptr) fault.clearFault(c.faultFunction);
    }
    // SoftHSM2 as token index 0 says the same.
    EXPECT_EQ(cardLogin(slot().c_str(), "0", right.c_str()), TOLM_OK);
    EXPECT_EQ(cardLogin(slot().c_str(), "0", "00000000"), TOLM_LOGIN_REFUSED);
}

TEST_F(CardLoginTest, CardsThatNameNothingAreRefused) {
    startBoth();
    const std::string slotText = slot();
    struct Case {
        const char* name;
        const char* tokenIndex;
        const char* slotId;
    };
    const Case cases[] = {
        {"slot id and token index swapped", slotText.c_str(), carta()},
        {"token index past the modules", "2", slotText.c_str()},
        {"negative token index", "-1", slotText.c_str()},
        {"no token index", nullptr, slotText.c_str()},
        {"no slot id", carta(), nullptr},
        {"slot that does not exist", carta(), "18446744073709551615"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cardLogin(c.slotId, c.tokenIndex, token.pin.c_str()), TOLM_LOGIN_REFUSED);
        EXPECT_EQ(fault.counters().loginCalls, 0u);
        expectNoSession();
    }
}

TEST_F(CardLoginTest, AnotherLoginOfTheProcessIsLeftAlone) {
    startCarta();
    // Someone else in the process (the older token layer, say) is logged in.
    const TOLM_MODULE& module = cartaModule();
    CK_SESSION_HANDLE theirs = CK_INVALID_HANDLE;
    ASSERT_EQ(
        module.C_OpenSession(hsm.slotOf(token.label), CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &theirs),
        CKR_OK);
    std::string pin = token.pin;
    ASSERT_EQ(module.C_Login(theirs, CKU_USER, reinterpret_cast<unsigned char*>(pin.data()), pin.size()), CKR_OK);

    // The card answers "already logged in": no PIN was checked, and a
    // C_Logout would end their login too.
    EXPECT_EQ(cardLogin(slot().c_str(), "0", token.pin.c_str()), TOLM_LOGIN_REFUSED);
    EXPECT_EQ(fault.calls("C_Logout"), 0u);
    ostrova_fault_counters c = fault.counters();
    EXPECT_EQ(c.loggedInSlots, 1u);
    EXPECT_EQ(c.openSessions, 1u);

    module.C_Logout(theirs);
    module.C_CloseSession(theirs);
    expectNoSession();
}

}  // namespace
}  // namespace cardtest
