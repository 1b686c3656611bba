// Loading the modules of the token list: the token index counts only modules
// that loaded, failures leave nothing loaded, missing entry points stay null,
// and repeated starts and stops leak no library and no session.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "token_fixture.h"

namespace tokentest {
namespace {

using testkit::pkcs11::FaultModule;
using testkit::pkcs11::isLoaded;
using testkit::pkcs11::kSoftHsmModule;
using testkit::pkcs11::TokenEntry;
namespace engine = halvard::engine;

using LoadingTest = TokenTest;

// Plain substring search over the log text; an empty what always matches, so every caller passes a
// whole record ending in a newline.
bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Checks the 17 entry points listed here for null; C_Initialize is not among them.
void expectAllEntryPoints(const TOLM_MODULE& m) {
    const void* entries[] = {
        (void*)m.C_OpenSession, (void*)m.C_CloseSession,     (void*)m.C_Login,
        (void*)m.C_GetSlotList, (void*)m.C_GetTokenInfo,     (void*)m.C_FindObjectsInit,
        (void*)m.C_FindObjects, (void*)m.C_FindObjectsFinal, (void*)m.C_GetAttributeValue,
        (void*)m.C_DecryptInit, (void*)m.C_Decrypt,          (void*)m.C_SignInit,
        (void*)m.C_Sign,        (void*)m.C_SetPIN,           (void*)m.C_Logout,
        (void*)m.C_InitPIN,     (void*)m.C_Finalize,
    };
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
        // The trace carries the array index, so a null at index 16 points to C_Finalize, the last
        // entry.
        SCOPED_TRACE(i);
        EXPECT_NE(entries[i], nullptr);
    }
}

// The token index counts loaded modules, not list lines: the missing file and the module whose
// C_Initialize refuses both drop out, so SoftHSM, third in the list, becomes index 0 and index 1
// stays empty.
TEST_F(LoadingTest, OnlyTheThirdEntryLoadsAndGetsTokenIndexZero) {
    FaultModule refusing = faultModule("refusing");
    refusing.failWith("C_Initialize", CKR_CRYPTOKI_ALREADY_INITIALIZED);
    // Only a name inside the test folder; nothing is created there, so the library open fails and
    // the log names this path.
    std::string missing = dir.file("no-such-module.so");
    writeList({{"Missing", missing}, {"Refusing", refusing.path()}, {"SoftHSM", kSoftHsmModule}});

    ASSERT_EQ(start(), TOLM_OK);
    // Asserted rather than expected, because the lines below dereference moduleAt(0).
    ASSERT_EQ(engine::moduleCount(), 1u);
    const TOLM_MODULE* module = engine::moduleAt(0);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->name, "SoftHSM");
    EXPECT_EQ(module->driverPath, kSoftHsmModule);
    EXPECT_NE(module->handle, nullptr);
    expectAllEntryPoints(*module);
    EXPECT_EQ(engine::moduleAt(1), nullptr);

    // The table's entry points reach the token: one token and the free slot.
    CK_ULONG slots = 0;
    // With a null list pointer the call only writes the number of slots into slots.
    EXPECT_EQ(module->C_GetSlotList(CK_TRUE, nullptr, &slots), CKR_OK);
    EXPECT_EQ(slots, 2u);

    std::string records = log();
    EXPECT_TRUE(contains(records, "Errore lt_dlopen " + missing + "\n")) << records;
    // The record prints the CK_RV in decimal: CKR_CRYPTOKI_ALREADY_INITIALIZED is 0x191, written
    // 401.
    EXPECT_TRUE(contains(records, "Errore c_initialize 401\n")) << records;
    // The refusing module was closed again.
    EXPECT_FALSE(refusing.loaded());
}

// Runs three return codes in turn; each round uses its own module copy, named by the code in
// decimal (refusing401, refusing5, refusing2), and the list holds only that one entry.
TEST_F(LoadingTest, ModuleWhoseInitializeFailsIsLeftOutAndClosed) {
    struct Case {
        CK_RV rv;
        const char* record;
    };
    const Case cases[] = {
        {CKR_CRYPTOKI_ALREADY_INITIALIZED, "Errore c_initialize 401\n"},
        {CKR_GENERAL_ERROR, "Errore c_initialize 5\n"},
        {CKR_HOST_MEMORY, "Errore c_initialize 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        FaultModule refusing = faultModule("refusing" + std::to_string(c.rv));
        refusing.failWith("C_Initialize", c.rv);
        writeList({{"Refusing", refusing.path()}});
        // The start succeeds even with no module loaded; the engine counts as started with an
        // empty table.
        ASSERT_EQ(start(), TOLM_OK);
        EXPECT_TRUE(engine::isStarted());
        EXPECT_EQ(engine::moduleCount(), 0u);
        EXPECT_FALSE(refusing.loaded());
        EXPECT_TRUE(contains(log(), c.record));
        // Stopping in each round and then checking the loader catches a libltdl initialisation
        // held by a refused module in the very round that kept it.
        Tolm_Terminate();
        EXPECT_TRUE(loaderReleased());
    }
}

// Both entries name the same file: the second open reaches a library the first already
// initialised, its C_Initialize answers 401, and only the first entry, with its name, stays in the
// table.
TEST_F(LoadingTest, SameModuleListedTwiceLoadsOnce) {
    writeList({{"First", kSoftHsmModule}, {"Again", kSoftHsmModule}});
    ASSERT_EQ(start(), TOLM_OK);
    ASSERT_EQ(engine::moduleCount(), 1u);
    EXPECT_EQ(engine::moduleAt(0)->name, "First");
    EXPECT_TRUE(contains(log(), "Errore c_initialize 401\n"));
    Tolm_Terminate();
    // The second open was given back; the module that initialised stays
    // mapped (a later start opens it again).
    EXPECT_TRUE(isLoaded(kSoftHsmModule));
}

// Each bad entry sits between two good ones; the expected indexes 0 and 1 show it took no place in
// the table, and its log record names an empty path.
TEST_F(LoadingTest, MissingOrEmptyDriverIsSkippedBeforeLoading) {
    struct Case {
        const char* name;
        TokenEntry entry;
    };
    const Case cases[] = {
        {"no driver key", {std::string("Nothing"), std::nullopt}},
        {"empty driver", {std::string("Empty"), std::string("")}},
        {"no keys at all", {std::nullopt, std::nullopt}},
    };
    // One module copy serves all three rounds, since each round ends with a stop.
    FaultModule fault = faultModule("after");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeList({{"SoftHSM", kSoftHsmModule}, c.entry, {"Fault", fault.path()}});
        ASSERT_EQ(start(), TOLM_OK);
        // Had the loader been given no path, it would have opened the program
        // itself (or aborted) and the program would be module 1 here.
        ASSERT_EQ(engine::moduleCount(), 2u);
        EXPECT_EQ(engine::moduleAt(0)->name, "SoftHSM");
        EXPECT_EQ(engine::moduleAt(1)->name, "Fault");
        EXPECT_TRUE(contains(log(), "Errore lt_dlopen \n"));
        Tolm_Terminate();
    }
}

// A missing name is kept as an empty one; the entry itself is not dropped.
TEST_F(LoadingTest, EntryWithoutNameStillLoads) {
    writeList({{std::nullopt, kSoftHsmModule}});
    ASSERT_EQ(start(), TOLM_OK);
    ASSERT_EQ(engine::moduleCount(), 1u);
    EXPECT_EQ(engine::moduleAt(0)->name, "");
}

// Two variants of the test module: the one without C_Initialize is dropped and unmapped, the one
// without C_Finalize loads with that pointer left null after one initialisation.
TEST_F(LoadingTest, MissingEntryPointsStayNull) {
    FaultModule noInitialize = faultModule("noinit", "no_initialize");
    FaultModule noFinalize = faultModule("nofinal", "no_finalize");
    writeList({{"No initialize", noInitialize.path()}, {"No finalize", noFinalize.path()}});
    ASSERT_EQ(start(), TOLM_OK);
    ASSERT_EQ(engine::moduleCount(), 1u);
    const TOLM_MODULE* module = engine::moduleAt(0);
    EXPECT_EQ(module->name, "No finalize");
    EXPECT_EQ(module->C_Finalize, nullptr);
    EXPECT_NE(module->C_OpenSession, nullptr);
    EXPECT_FALSE(noInitialize.loaded());
    EXPECT_EQ(noFinalize.counters().initialized, 1u);

    // The stop does not call the missing C_Finalize; the module stays mapped.
    EXPECT_EQ(Tolm_Terminate(), TOLM_OK);
    EXPECT_TRUE(noFinalize.loaded());
    EXPECT_EQ(noFinalize.counters().finalizeCalls, 0u);
    EXPECT_TRUE(loaderReleased());
}

// Name and driver path may hold up to 512 characters; each is tried at 512 and at 513, and a
// refused entry leaves zero modules.
TEST_F(LoadingTest, TextsLongerThan512CharactersAreRefused) {
    // A driver path of exactly 512 characters: a link in a deep enough folder.
    std::string folder = dir.path();
    // Each step adds a slash and 50 characters, so the loop ends with a folder between 400 and 450
    // characters long, leaving the last name short enough for a single file name.
    while (folder.size() < 400) {
        folder += "/" + std::string(50, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    // The last name fills the path up to 512 with its slash: a folder of 433 characters gives a
    // name of 78, and 433 + 1 + 78 = 512.
    std::string exact = folder + "/" + std::string(512 - folder.size() - 1, 'm');
    ASSERT_EQ(exact.size(), 512u);
    // Both links point at the SoftHSM2 library, so both paths can be loaded and only their length
    // decides.
    ASSERT_EQ(symlink(kSoftHsmModule, exact.c_str()), 0);
    std::string tooLong = exact + "x";
    ASSERT_EQ(symlink(kSoftHsmModule, tooLong.c_str()), 0);

    struct Case {
        const char* name;
        TokenEntry entry;
        size_t modules;
    };
    const Case cases[] = {
        {"path of 512", {std::string("Fits"), exact}, 1},
        {"path of 513", {std::string("Long path"), tooLong}, 0},
        {"name of 512", {std::string(512, 'n'), std::string(kSoftHsmModule)}, 1},
        {"name of 513", {std::string(513, 'n'), std::string(kSoftHsmModule)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeList({c.entry});
        ASSERT_EQ(start(), TOLM_OK);
        EXPECT_EQ(engine::moduleCount(), c.modules);
        if (c.modules == 1) {
            // The stored path is the link as written, not the library it points to.
            EXPECT_EQ(engine::moduleAt(0)->driverPath, *c.entry.driver);
        }
        Tolm_Terminate();
    }
    // Each refused case is a one-entry list, so the record names entry 1: entries are counted from
    // 1.
    EXPECT_TRUE(contains(log(), "Voce 1 scartata: nome o driver oltre 512 caratteri\n"));
}

// Five full rounds over the same two modules; a session, login or libltdl initialisation left over
// by one round shows up in the next.
TEST_F(LoadingTest, RepeatedStartsAndStopsLeaveNothingInitialisedOrOpen) {
    FaultModule fault = faultModule("counted");
    writeList({{"SoftHSM", kSoftHsmModule}, {"Fault", fault.path()}});
    // Looked up once outside the loop; this one slot number is used for both table entries in
    // every round.
    CK_SLOT_ID slot = hsm.slotOf(token.label);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(start(), TOLM_OK);
        ASSERT_EQ(engine::moduleCount(), 2u);
        EXPECT_TRUE(isLoaded(kSoftHsmModule));
        auto counters = fault.counters();
        EXPECT_EQ(counters.initialized, 1u);
        // Each start initialises the module afresh: the counters start again.
        EXPECT_EQ(counters.initializeCalls, 1u);
        EXPECT_EQ(counters.openSessions, 0u);

        // Both modules are live instances over the same token.
        for (long index : {0L, 1L}) {
            const TOLM_MODULE* module = engine::moduleAt(index);
            CK_SESSION_HANDLE session = 0;
            ASSERT_EQ(module->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
                      CKR_OK);
            EXPECT_EQ(module->C_Login(session, CKU_USER, (unsigned char*)token.pin.data(), token.pin.size()), CKR_OK);
            EXPECT_EQ(module->C_CloseSession(session), CKR_OK);
        }
        counters = fault.counters();
        // Only the pass through index 1 reaches the counted module, hence one session opened; with
        // its only session closed, no slot stays logged in.
        EXPECT_EQ(counters.sessionsOpened, 1u);
        EXPECT_EQ(counters.openSessions, 0u);
        EXPECT_EQ(counters.loggedInSlots, 0u);

        EXPECT_EQ(Tolm_Terminate(), TOLM_OK);
        // Finalised, and kept mapped for the next start.
        EXPECT_TRUE(fault.loaded());
        EXPECT_FALSE(fault.initialised());
        EXPECT_EQ(fault.counters().finalizeCalls, 1u);
    }
    // After five rounds libltdl must hold no initialisation at all.
    EXPECT_TRUE(loaderReleased());
}

}  // namespace
}  // namespace tokentest
