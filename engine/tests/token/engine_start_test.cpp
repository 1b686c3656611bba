// Engine start and stop: the installation layout, the token list, refusals, the
// restart of an engine without modules and the database paths.
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "token/card_address.h"
#include "token_fixture.h"

namespace tokentest {
namespace {

using testkit::pkcs11::kSoftHsmModule;
using testkit::pkcs11::TokenEntry;
namespace engine = halvard::engine;

using StartTest = TokenTest;

// With a null settings pointer the start fails with TOLM_FAIL even though a valid token list is on
// disk, and it leaves no layout and no modules behind.
TEST_F(StartTest, NullSettingsAreRefused) {
    writeList({{"SoftHSM", kSoftHsmModule}});
    EXPECT_EQ(Tolm_Initialize(0, 0, 0, nullptr), TOLM_FAIL);
    EXPECT_FALSE(engine::isStarted());
    EXPECT_EQ(engine::installationLayout(), nullptr);
    EXPECT_EQ(engine::moduleCount(), 0u);
}

// Terminate with nothing started returns TOLM_OK. Calling it twice checks that repeating the stop
// changes nothing and that the loader stays released.
TEST_F(StartTest, StopWithoutStartChangesNothing) {
    EXPECT_EQ(Tolm_Terminate(), TOLM_OK);
    EXPECT_EQ(Tolm_Terminate(), TOLM_OK);
    EXPECT_FALSE(engine::isStarted());
    EXPECT_EQ(engine::installationLayout(), nullptr);
    EXPECT_TRUE(loaderReleased());
}

TEST_F(StartTest, UnloadableTokenListRefusesTheStart) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& root);
    };
    // Each case makes the list unreadable in a different way: the root is absent, lib exists
    // without tolmtoken.ini, or a directory sits at the list's path.
    const Case cases[] = {
        {"no installation root", [](const std::string&) {}},
        {"no token list",
         [](const std::string& root) {
             mkdir(root.c_str(), 0700);
             mkdir((root + "/lib").c_str(), 0700);
         }},
        {"a folder in its place",
         [](const std::string& root) {
             mkdir(root.c_str(), 0700);
             mkdir((root + "/lib").c_str(), 0700);
             mkdir((root + "/lib/tolmtoken.ini").c_str(), 0700);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh TempDir, so no case sees the folders left by the one before.
        testkit::TempDir install;
        std::string missingRoot = install.file("root");
        c.prepare(missingRoot);
        TOLM_SETTINGS settings = testkit::pkcs11::settingsFor(missingRoot);
        // This refusal is reported with TOLM_ALREADY_STARTED, so only isStarted staying false
        // tells it apart from a real second start.
        EXPECT_EQ(Tolm_Initialize(0, 0, 0, &settings), TOLM_ALREADY_STARTED);
        EXPECT_FALSE(engine::isStarted());
        EXPECT_EQ(engine::moduleCount(), 0u);
        // The layout is derived before the list is read, and kept.
        ASSERT_NE(engine::installationLayout(), nullptr);
        // rootCert is the root with "/db/root.cer" appended. It survives the refusal until
        // Terminate clears it.
        EXPECT_EQ(engine::installationLayout()->rootCert, missingRoot + "/db/root.cer");
        // A refused start sets no database path.
        EXPECT_EQ(engine::signedRootDbPath(), nullptr);
        EXPECT_EQ(Tolm_Terminate(), TOLM_OK);
        EXPECT_EQ(engine::installationLayout(), nullptr);
    }
}

TEST_F(StartTest, SecondStartIsRefusedAndKeepsTheFirstLayout) {
    writeList({{"SoftHSM", kSoftHsmModule}});
    TOLM_SETTINGS settings = testkit::pkcs11::settingsFor(root());
    ASSERT_EQ(Tolm_Initialize(0, 0, 0, &settings), TOLM_OK);
    // Derived at start: the caller's record may change or go away.
    strcpy(settings.TolmRoot, "/changed");

    // The fixture's start(suffix) starts on root() plus suffix, as the rootCert checks further
    // down show. With a module loaded, this start is refused and the first layout, the module and
    // the started flag all stay.
    EXPECT_EQ(start("/"), TOLM_ALREADY_STARTED);
    EXPECT_TRUE(engine::isStarted());
    EXPECT_EQ(engine::moduleCount(), 1u);
    ASSERT_NE(engine::installationLayout(), nullptr);
    EXPECT_EQ(engine::installationLayout()->rootCert, root() + "/db/root.cer");

    EXPECT_EQ(Tolm_Terminate(), TOLM_OK);
    EXPECT_FALSE(engine::isStarted());
    EXPECT_EQ(engine::installationLayout(), nullptr);
    EXPECT_EQ(engine::moduleCount(), 0u);
    EXPECT_TRUE(loaderReleased());
}

// An engine whose list loaded no module still counts as started, yet it accepts a further start,
// which derives the layout again. Only once a start loads a module are later starts refused.
TEST_F(StartTest, EngineWithoutModulesAcceptsAnotherStart) {
    // The missing driver makes the first start initialise the loader.
    writeList({{"Gone", dir.file("missing.so")}});
    ASSERT_EQ(start(), TOLM_OK);
    EXPECT_TRUE(engine::isStarted());
    EXPECT_EQ(engine::moduleCount(), 0u);

    ASSERT_EQ(start("/"), TOLM_OK);
    // Worked example: suffix "/" gives root() + "/" + "/db/root.cer". The slash is appended
    // without trimming, so the path has "//".
    EXPECT_EQ(engine::installationLayout()->rootCert, root() + "//db/root.cer");
    EXPECT_EQ(engine::moduleCount(), 0u);

    // The list is rewritten between starts, so the next start reads it again and now loads
    // SoftHSM.
    writeList({{"SoftHSM", kSoftHsmModule}});
    ASSERT_EQ(start("//"), TOLM_OK);
    EXPECT_EQ(engine::moduleCount(), 1u);
    EXPECT_EQ(engine::installationLayout()->rootCert, root() + "///db/root.cer");
    // A module is now loaded, so this start is refused, as in
    // SecondStartIsRefusedAndKeepsTheFirstLayout.
    EXPECT_EQ(start("///"), TOLM_ALREADY_STARTED);

    EXPECT_EQ(Tolm_Terminate(), TOLM_OK);
    // One initialisation of libltdl for the whole run, released by the stop.
    EXPECT_TRUE(loaderReleased());
}

TEST_F(StartTest, RestartOfAnEngineWithoutModulesCanFail) {
    writeList({});
    ASSERT_EQ(start(), TOLM_OK);
    // With the list gone, the restart cannot read it. The layout was already derived from the new
    // root before the read, so that layout is what remains.
    ASSERT_EQ(remove((root() + "/lib/tolmtoken.ini").c_str()), 0);
    EXPECT_EQ(start("/"), TOLM_ALREADY_STARTED);
    // Still started, with the new layout.
    EXPECT_TRUE(engine::isStarted());
    EXPECT_EQ(engine::installationLayout()->rootCert, root() + "//db/root.cer");
}

TEST_F(StartTest, PathsAreFixedBySuccessfulStartsAndSurviveTheStop) {
    writeList({});
    ASSERT_EQ(start(), TOLM_OK);
    // The signed root database lies under the installation root. The user root database and the
    // CRL cache lie under the fixture's user folder.
    EXPECT_EQ(std::string(engine::signedRootDbPath()), root() + "/db/root.db.p7m");
    EXPECT_EQ(std::string(engine::userRootDbPath()), user.path() + "/.Ostrova/root.db");
    EXPECT_EQ(std::string(engine::crlCachePath()), user.path() + "/.Ostrova/crl.db");
    // Terminate clears the layout but not these three paths.
    Tolm_Terminate();
    EXPECT_EQ(std::string(engine::signedRootDbPath()), root() + "/db/root.db.p7m");
    EXPECT_EQ(std::string(engine::crlCachePath()), user.path() + "/.Ostrova/crl.db");

    // A refused start leaves them; the next successful one replaces them,
    // with '/' added whatever the root ends with.
    TOLM_SETTINGS elsewhere = testkit::pkcs11::settingsFor(dir.file("nowhere"));
    // dir.file("nowhere") holds no list, so this start is refused and the paths from the earlier
    // start remain.
    EXPECT_EQ(Tolm_Initialize(0, 0, 0, &elsewhere), TOLM_ALREADY_STARTED);
    EXPECT_EQ(std::string(engine::signedRootDbPath()), root() + "/db/root.db.p7m");
    Tolm_Terminate();
    // A root that already ends in '/' still gets '/' appended, which gives the "//" expected
    // below.
    TOLM_SETTINGS slash = testkit::pkcs11::settingsFor(root() + "/");
    ASSERT_EQ(Tolm_Initialize(0, 0, 0, &slash), TOLM_OK);
    EXPECT_EQ(std::string(engine::signedRootDbPath()), root() + "//db/root.db.p7m");
}

// Two entries follow: SoftHSM, then a fault module. NumTokens takes its leading digits as a
// number. Trailing text is ignored, so "2 entries" reads as 2. Text with no leading digits, a
// negative value or a missing key gives zero modules.
TEST_F(StartTest, NumTokensIsReadLikeAtoi) {
    struct Case {
        const char* numTokens;  // nullptr: no key
        size_t modules;
    };
    const Case cases[] = {
        {"2", 2},
        {"2 entries", 2},
        {"1", 1},
        {"0", 0},
        {"-2", 0},
        {"two", 0},
        {nullptr, 0},
        // Past the last entry every entry would fail: the count stops there.
        {"99999999999999999999", 2},
    };
    // The fault module is a second loadable driver, which makes a count of 2 observable.
    auto fault = faultModule("second");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numTokens != nullptr ? c.numTokens : "(none)");
        std::string text = "[PKCS11]\n";
        if (c.numTokens != nullptr) text += std::string("NumTokens=") + c.numTokens + "\n";
        text +=
            std::string("Name1=SoftHSM\nDriver1=") + kSoftHsmModule + "\nName2=Fault\nDriver2=" + fault.path() + "\n";
        testkit::pkcs11::writeTokenListText(root(), text);
        // The start succeeds even when it loads zero modules.
        ASSERT_EQ(start(), TOLM_OK);
        EXPECT_EQ(engine::moduleCount(), c.modules);
        // The stop between cases makes each start read the rewritten list afresh.
        Tolm_Terminate();
    }
}

TEST_F(StartTest, TokenListIsReadAsInstallersWriteIt) {
    // Other sections and keys, any case, a key given twice (the later one
    // counts), LF line ends.
    testkit::pkcs11::writeTokenListText(root(), std::string("; installer\n[Other]\nNumTokens=9\n[pkcs11]\nnumtokens=1\n"
                                                            "NAME1=Old\nname1=Card maker\ndriver1=") +
                                                    kSoftHsmModule + "\n");
    ASSERT_EQ(start(), TOLM_OK);
    ASSERT_EQ(engine::moduleCount(), 1u);
    // The section and the keys match in any case. NumTokens under [Other] is ignored, and of NAME1
    // and name1 the later one is taken.
    EXPECT_EQ(engine::moduleAt(0)->name, "Card maker");
    EXPECT_EQ(engine::moduleAt(0)->driverPath, kSoftHsmModule);
}

TEST_F(StartTest, TokenIndexTextSelectsAModuleLikeAtoi) {
    auto fault = faultModule("second");
    writeList({{"SoftHSM", kSoftHsmModule}, {"Fault", fault.path()}});
    ASSERT_EQ(start(), TOLM_OK);
    struct Case {
        const char* text;
        const char* module;  // nullptr: none
    };
    // The index text is read like atoi: a leading space or '+' is accepted, trailing text is
    // ignored, and empty or non-numeric text gives 0, the first module. 4294967296 is 2^32 and
    // 18446744073709551617 is 2^64+1. If either were wrapped it would give 0 or 1 and select a
    // module, but both are expected to select none.
    const Case cases[] = {
        {"0", "SoftHSM"},
        {"1", "Fault"},
        {" 1", "Fault"},
        {"1abc", "Fault"},
        {"+1", "Fault"},
        {"abc", "SoftHSM"},
        {"", "SoftHSM"},
        {"2", nullptr},
        {"-1", nullptr},
        {nullptr, nullptr},
        {"4294967296", nullptr},
        {"18446744073709551617", nullptr},
        {"-9223372036854775809", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        // cardAddressOf takes "0" and the index text. A module is read only from a card that
        // findCard actually found.
        const auto card = halvard::token::findCard(halvard::token::cardAddressOf("0", c.text));
        const TOLM_MODULE* module = card ? card->module : nullptr;
        if (c.module == nullptr) {
            EXPECT_EQ(module, nullptr);
        } else {
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module->name, c.module);
        }
    }
    // moduleAt rejects indexes on both sides of the range: LONG_MAX and -1 both give null.
    EXPECT_EQ(engine::moduleAt(LONG_MAX), nullptr);
    EXPECT_EQ(engine::moduleAt(-1), nullptr);
}

}  // namespace
}  // namespace tokentest
