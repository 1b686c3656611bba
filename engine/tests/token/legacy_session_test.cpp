// The older token layer's module, session and closes: the state machine as
// call sequences, the closes that must not leave a logged-in session behind,
// the module's failures step by step, the vendor binding, and the layer
// beside a started engine.
#include <dlfcn.h>

#include <functional>
#include <vector>

#include "legacy_fixture.h"

namespace legacytest {
namespace {

using testkit::pkcs11::kSoftHsmModule;

using LegacySessionTest = LegacyTest;

// One call of a sequence: its name for failure messages, the call returning the layer's code as an
// int, and the code expected.
struct Step {
    const char* call;
    std::function<int()> run;
    int expected;
};

TEST_F(LegacySessionTest, CallSequencesGiveTheFamilysCodes) {
    const std::string wrongPin = "00000000";
    // Out argument shared by the slot-index steps of one row, so a later step can check that a
    // failed lookup left it unchanged.
    unsigned long slot = 0;
    struct Row {
        const char* name;
        std::vector<Step> steps;
        bool holdsLogin;  // the row ends with a logged-in session held
    };
    // Codes seen here: 0 success, 1 for a login while a session is held, 2 for a refused init, 3
    // for a login with no module, 4 for a refused login, 6 for CloseAll with nothing held and
    // CloseLib with a session held; a bad slot index gives 1 from P11_getSlotID and -1 from
    // P11_login and P11_CloseAllSession.
    const std::vector<Row> rows = {
        {"init", {{"P11_init", [&] { return init(); }, 0}}, false},
        {"init and login", {{"P11_init", [&] { return init(); }, 0}, {"P11_login", [&] { return loginA(); }, 0}}, true},
        {"wrong PIN, then a session is held",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_login wrong", [&] { return P11_login(wrongPin.c_str(), slotA); }, 4},
          {"P11_login", [&] { return loginA(); }, 1},
          {"P11_CloseSession", [&] { return P11_CloseSession(); }, 0},
          {"P11_login again", [&] { return loginA(); }, 0},
          {"P11_CloseSession", [&] { return P11_CloseSession(); }, 0}},
         false},
        {"login without a module", {{"P11_login", [&] { return loginA(); }, 3}}, false},
        {"CloseSession without a session",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_CloseSession", [&] { return P11_CloseSession(); }, 0},
          {"nothing called", [&] { return static_cast<int>(fault.calls("C_CloseSession")); }, 0}},
         false},
        {"CloseAll",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_login", [&] { return loginA(); }, 0},
          {"P11_CloseAll", [&] { return P11_CloseAll(); }, 0},
          {"P11_CloseAll again", [&] { return P11_CloseAll(); }, 6}},
         false},
        {"CloseAllSession",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_login", [&] { return loginA(); }, 0},
          {"P11_CloseAllSession", [&] { return P11_CloseAllSession(slotA); }, 0},
          {"P11_login again", [&] { return loginA(); }, 0},
          {"P11_CloseAll", [&] { return P11_CloseAll(); }, 0}},
         false},
        {"CloseLib with a session keeps the module",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_login", [&] { return loginA(); }, 0},
          {"P11_CloseLib", [&] { return P11_CloseLib(); }, 6},
          {"module kept", [&] { return fault.initialised() ? 0 : 1; }, 0}},
         true},
        {"login after CloseLib",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_CloseLib", [&] { return P11_CloseLib(); }, 0},
          {"P11_CloseLib again", [&] { return P11_CloseLib(); }, 0},
          {"P11_login", [&] { return loginA(); }, 3}},
         false},
        {"NULL PIN",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_login", [&] { return P11_login(nullptr, slotA); }, 4},
          {"no slot listed", [&] { return static_cast<int>(fault.calls("C_GetSlotList")); }, 0},
          {"P11_login", [&] { return loginA(); }, 0},
          {"P11_CloseAll", [&] { return P11_CloseAll(); }, 0}},
         false},
        {"slot indices",
         {{"P11_getSlotID without a module", [&] { return P11_getSlotID(slotA, &slot); }, 1},
          {"P11_init", [&] { return init(); }, 0},
          {"P11_getSlotID", [&] { return P11_getSlotID(slotA, &slot); }, 0},
          {"it is A's slot id", [&] { return slot == hsm.slotOf(token.label) ? 0 : 1; }, 0},
          {"P11_getSlotID B", [&] { return P11_getSlotID(slotB, &slot); }, 0},
          {"it is B's slot id", [&] { return slot == hsm.slotOf(tokenB.label) ? 0 : 1; }, 0},
          // Two tokens and SoftHSM2's free slot.
          {"P11_getSlotID past the list", [&] { return P11_getSlotID(3, &slot); }, 1},
          {"out argument unchanged", [&] { return slot == hsm.slotOf(tokenB.label) ? 0 : 1; }, 0},
          {"P11_getSlotID negative", [&] { return P11_getSlotID(-1, &slot); }, 1},
          {"P11_login negative", [&] { return P11_login(token.pin.c_str(), -1); }, -1},
          {"P11_login past the list", [&] { return P11_login(token.pin.c_str(), 3); }, -1},
          {"P11_CloseAllSession negative", [&] { return P11_CloseAllSession(-1); }, -1}},
         false},
        {"init refused",
         {{"P11_init NULL", [&] { return P11_init(nullptr); }, 2},
          {"P11_init empty", [&] { return P11_init(""); }, 2},
          {"P11_init missing file", [&] { return P11_init(dir.file("missing.so").c_str()); }, 2},
          {"P11_login", [&] { return loginA(); }, 3}},
         false},
        {"init with a session held touches nothing",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_login", [&] { return loginA(); }, 0},
          {"P11_init again", [&] { return init(); }, 2},
          {"P11_init SoftHSM2", [&] { return P11_init(kSoftHsmModule); }, 2},
          {"no finalisation", [&] { return static_cast<int>(fault.counters().finalizeCalls); }, 0}},
         true},
        {"init again replaces the module",
         {{"P11_init", [&] { return init(); }, 0},
          {"P11_init again", [&] { return init(); }, 0},
          {"P11_login", [&] { return loginA(); }, 0},
          {"P11_CloseAll", [&] { return P11_CloseAll(); }, 0}},
         false},
    };
    // Rows share the fixture, so each one is torn down before the next; the check below and
    // CloseLib bring the layer back to no module.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& step : row.steps) EXPECT_EQ(step.run(), step.expected) << step.call;
        // Only with a module still up: held sessions must match holdsLogin, and CloseAll then
        // gives 0 when a session was held and 6 when none was. It also frees the session, so the
        // CloseLib after it returns 0 rather than the 6 the CloseLib-with-a-session row shows.
        if (fault.initialised()) {
            SCOPED_TRACE("after the row");
            expectSessions(row.holdsLogin ? 1 : 0, row.holdsLogin ? 1 : 0);
            EXPECT_EQ(P11_CloseAll(), row.holdsLogin ? 0 : 6);
        }
        EXPECT_EQ(P11_CloseLib(), 0);
        EXPECT_FALSE(fault.initialised());
    }
    // After every row's CloseLib the loader holds no module.
    EXPECT_TRUE(tokentest::loaderReleased());

    // The log must hold each of these layer messages, exact to the newline, and neither PIN used
    // above.
    const std::string log = engineLog();
    for (const char* line :
         {"Message type INFO: P11_init():Inizio inizializzazione libreria\n",
          "Message type INFO: P11_init():Caricato handle libreria\n",
          "Message type INFO: P11_init():libreria Inizializzata\n", "Message type INFO: Login effettuato\n",
          "Message type INFO: Chiusura eseguita\n", "Message type INFO: Ritorno Chiusura sessioni 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find(token.pin), std::string::npos);
    EXPECT_EQ(log.find(wrongPin), std::string::npos);
}

// Each block must end with no session held, so that a login after it gives 0 rather than 1.
TEST_F(LegacySessionTest, NoCloseLeavesALoggedInSessionBehind) {
    ASSERT_EQ(init(), 0);
    {
        SCOPED_TRACE("CloseAllSession for another slot");
        ASSERT_EQ(loginA(), 0);
        // Closing the sessions of slot B still ends the session held on A, as expectSessions
        // shows.
        EXPECT_EQ(P11_CloseAllSession(slotB), 0);
        expectSessions(0, 0);
        EXPECT_EQ(loginA(), 0);
        EXPECT_EQ(P11_CloseAll(), 0);
    }
    {
        SCOPED_TRACE("CloseAll whose logout fails");
        ASSERT_EQ(loginA(), 0);
        fault.failWith("C_Logout", CKR_DEVICE_ERROR);
        // The logout fault makes CloseAll report 6, yet the session is closed all the same.
        EXPECT_EQ(P11_CloseAll(), 6);
        fault.clearFault("C_Logout");
        expectSessions(0, 0);
        EXPECT_EQ(loginA(), 0);
        EXPECT_EQ(P11_CloseAll(), 0);
    }
    {
        // SoftHSM2 answers the logout of a session without a login CKR_OK.
        SCOPED_TRACE("CloseAll after a refused login");
        // The refused login leaves a session open, as the wrong-PIN row of the sequence test
        // shows, and CloseAll must close it.
        ASSERT_EQ(P11_login("00000000", slotA), 4);
        EXPECT_EQ(P11_CloseAll(), 0);
        expectSessions(0, 0);
    }
}

// One fault of the module per row, the call it hits and its code; every row
// starts logged in to A with a key DS0 on it and ends with nothing held.
TEST_F(LegacySessionTest, ModuleFailuresGiveTheStepsCode) {
    // Stores a key under id DS0 for the lookup and signing rows, before the layer is initialised.
    importKey("DS0", 0);
    const std::string input = digestInfo("dati");
    unsigned long key = CK_INVALID_HANDLE;
    // Resets key first, so a row can tell a handle handed out despite the fault from one left by a
    // previous call.
    auto lookup = [&key] {
        key = CK_INVALID_HANDLE;
        return P11_getPrivateKeyHandleByID("DS0", &key);
    };
    auto sign = [&input] {
        // Room for any signature made here; length passes that room in.
        unsigned char signature[512];
        unsigned long length = sizeof signature;
        return P11_SignData(reinterpret_cast<const unsigned char*>(input.data()), input.size(), signature, &length);
    };
    auto signById = [&input] {
        unsigned char signature[512];
        unsigned long length = sizeof signature;
        return P11_SignData_v2(reinterpret_cast<const unsigned char*>(input.data()), input.size(), signature, &length,
                               "DS0");
    };
    // Captures this to read the fixture's slotA.
    auto closeAllSessionsOfA = [this] { return P11_CloseAllSession(slotA); };
    struct Row {
        const char* function;
        CK_RV rv;
        std::function<int()> call;
        int expected;
        std::function<void()> after;  // with the fault cleared
    };
    // Each step has its own code: 4 for the slot info, open and login steps of a login, 3 for a
    // failed close, 7, 8 and 9 for the three search steps, 10 for C_SignInit, 11 for C_Sign and 6
    // for a failed logout in CloseAll.
    const Row rows[] = {
        {"C_GetSlotInfo",
         CKR_DEVICE_ERROR,
         [&] {
             // Every row begins logged in, and a login with a session held gives 1 without
             // reaching the faulted step, so the session is closed first.
             P11_CloseSession();
             return loginA();
         },
         4,
         {}},
        {"C_OpenSession",
         CKR_SESSION_COUNT,
         [&] {
             P11_CloseSession();
             return loginA();
         },
         4,
         {}},
        {"C_Login",
         CKR_PIN_LOCKED,
         [&] {
             P11_CloseSession();
             return loginA();
         },
         4,
         {}},
        // The module kept the session it refused to close.
        {"C_CloseSession", CKR_DEVICE_ERROR, [] { return P11_CloseSession(); }, 3,
         [&] { EXPECT_EQ(closeAllSessionsOfA(), 0); }},
        {"C_CloseSession", CKR_DEVICE_ERROR, [] { return P11_CloseAll(); }, 3, [&] { closeAllSessionsOfA(); }},
        {"C_FindObjectsInit", CKR_DEVICE_ERROR, lookup, 7, {}},
        {"C_FindObjects", CKR_DEVICE_ERROR, lookup, 8, {}},
        // The key found is handed out and kept as the current key: it
        // reaches C_SignInit (no -1), which SoftHSM2 refuses because the
        // search the test module did not end is still open.
        {"C_FindObjectsFinal", CKR_DEVICE_ERROR, lookup, 9,
         [&] {
             // Despite the failed end of the search, the handle was written out.
             EXPECT_NE(key, CK_INVALID_HANDLE);
             EXPECT_EQ(sign(), 10);
         }},
        {"C_FindObjectsFinal", CKR_DEVICE_ERROR, [] { return P11_ObjectExists(nullptr, 0); }, 1, {}},
        {"C_FindObjectsFinal", CKR_DEVICE_ERROR, [] { return P11_PKeyExists("DS0"); }, 0, {}},
        {"C_SignInit",
         CKR_KEY_HANDLE_INVALID,
         [&] {
             // The lookup sets the current key, so the fault lands on C_SignInit and not on a
             // missing key.
             lookup();
             return sign();
         },
         10,
         {}},
        {"C_SignInit", CKR_OPERATION_ACTIVE, signById, 10, {}},
        {"C_Sign",
         CKR_DEVICE_ERROR,
         [&] {
             lookup();
             return sign();
         },
         11,
         {}},
        {"C_Sign", CKR_DEVICE_ERROR, signById, 11, {}},
        {"C_CloseAllSessions", CKR_DEVICE_ERROR, closeAllSessionsOfA, 3, {}},
        {"C_Logout", CKR_DEVICE_ERROR, [] { return P11_CloseAll(); }, 6, {}},
    };
    // One module for all rows; each row logs in, arms its fault, makes the call, clears the fault,
    // runs its follow-up with the fault cleared, closes everything and must leave no session.
    ASSERT_EQ(init(), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.function);
        ASSERT_EQ(loginA(), 0);
        fault.failWith(row.function, row.rv);
        EXPECT_EQ(row.call(), row.expected);
        fault.clearFault(row.function);
        if (row.after) row.after();
        // Its code is not checked: several rows have already closed everything, or left nothing to
        // log out.
        P11_CloseAll();
        expectSessions(0, 0);
    }

    SCOPED_TRACE("C_GetSlotList failing on its second call");
    unsigned long slot = 12345;
    // The first call goes through and only the second fails.
    fault.failWith("C_GetSlotList", CKR_DEVICE_ERROR, 1);
    // The raw CK_RV comes back as the code, and the out argument keeps its 12345 sentinel.
    EXPECT_EQ(P11_getSlotID(slotA, &slot), static_cast<int>(CKR_DEVICE_ERROR));
    EXPECT_EQ(slot, 12345u);
    fault.clearFault("C_GetSlotList");
}

// A failing C_Initialize gives 2 and the module is not kept loaded; the same holds for a module
// with no C_Initialize entry, after which login finds no module (3) and the loader holds nothing.
TEST_F(LegacySessionTest, InitializeFailureAndMissingEntryPoints) {
    fault.failWith("C_Initialize", CKR_GENERAL_ERROR);
    EXPECT_EQ(init(), 2);
    EXPECT_FALSE(fault.loaded());
    fault.clearFault("C_Initialize");

    testkit::pkcs11::FaultModule noInitialize = faultModule("legacy_noinit", "no_initialize");
    EXPECT_EQ(P11_init(noInitialize.path().c_str()), 2);
    EXPECT_FALSE(noInitialize.loaded());
    EXPECT_EQ(loginA(), 3);
    EXPECT_TRUE(tokentest::loaderReleased());
}

TEST_F(LegacySessionTest, VendorBindingPassesValueAndOutputThrough) {
    {
        SCOPED_TRACE("SoftHSM2 has no C_EXT_Bind");
        ASSERT_EQ(P11_init(kSoftHsmModule), 0);
        // SoftHSM2 lacks C_EXT_Bind, so binding gives -1 without stopping the login that follows.
        EXPECT_EQ(P11_bind_token(7), -1);
        EXPECT_EQ(P11_login(token.pin.c_str(), slotA), 0);
        EXPECT_EQ(P11_CloseAll(), 0);
        EXPECT_EQ(P11_CloseLib(), 0);
    }
    // Held by the test, so that its counters can be read before the layer loads it.
    void* held = dlopen(fault.path().c_str(), RTLD_NOW);
    ASSERT_NE(held, nullptr);
    fault.answerBind(0, 42);
    // Without an initialised module the binding is refused before reaching the module, and init on
    // its own does not call C_EXT_Bind.
    EXPECT_EQ(P11_bind_token(7), -1);
    EXPECT_EQ(fault.calls("C_EXT_Bind"), 0u);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(fault.calls("C_EXT_Bind"), 0u);

    struct Case {
        const char* name;
        uint32_t answer;
        uint32_t output;
        int32_t expected;
    };
    // An output of 0xFFFFFFFF read as int32_t is -1, the same code a refusal gives; any other
    // output, 0 included, is returned as it is.
    const Case cases[] = {
        {"success", 0, 42, 42},
        {"zero output", 0, 0, 0},
        {"all bits", 0, 0xFFFFFFFFu, -1},
        {"refused", 3, 42, -1},
    };
    unsigned long calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault.answerBind(c.answer, c.output);
        // The value, high bit set, reaches the module unchanged, and the output the module sees is
        // zeroed before the call.
        EXPECT_EQ(P11_bind_token(0x80000001u), c.expected);
        ostrova_fault_bind seen = fault.bindSeen();
        // calls counts across cases, so each case must reach the module exactly once.
        EXPECT_EQ(seen.calls, ++calls);
        EXPECT_EQ(seen.value, 0x80000001u);
        EXPECT_EQ(seen.outputOnEntry, 0u);
    }
    EXPECT_EQ(P11_CloseLib(), 0);
    dlclose(held);
}

TEST_F(LegacySessionTest, StandsBesideAStartedEngine) {
    // A second fault module, listed under Carta, is the one the engine starts with.
    testkit::pkcs11::FaultModule engineModule = faultModule("engine");
    writeList({{"Carta", engineModule.path()}});
    ASSERT_EQ(start(), TOLM_OK);

    // The engine's file: the same instance, already initialised.
    EXPECT_EQ(P11_init(engineModule.path().c_str()), 2);
    EXPECT_EQ(engineModule.counters().finalizeCalls, 0u);
    EXPECT_EQ(engineModule.counters().initialized, 1u);
    // Room for 50 cards; the engine must list at least two, A among them.
    std::vector<TOLM_CARD> cards(50);
    TOLM_CARD* array = cards.data();
    const int listed = Tolm_ListCards(&array);
    EXPECT_GE(listed, 2);
    bool listsA = false;
    // Prefix match, since the card's label field may hold more after the token's label.
    for (int i = 0; i < listed; ++i) listsA = listsA || std::string(cards[i].TokenLabel).find(token.label) == 0;
    EXPECT_TRUE(listsA);

    // The fixture's module loads and logs in beside the running engine, and neither this login nor
    // the closes change what the engine lists or its single initialisation.
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(loginA(), 0);
    EXPECT_EQ(Tolm_ListCards(&array), listed);
    EXPECT_EQ(P11_CloseAll(), 0);
    EXPECT_EQ(P11_CloseLib(), 0);
    EXPECT_EQ(Tolm_ListCards(&array), listed);
    EXPECT_EQ(engineModule.counters().initialized, 1u);

    // Only the engine's Terminate finalises its module, after which the loader holds no module.
    Tolm_Terminate();
    EXPECT_FALSE(engineModule.initialised());
    EXPECT_TRUE(tokentest::loaderReleased());
}

}  // namespace
}  // namespace legacytest
