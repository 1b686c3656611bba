// The desktop's one start of the real library, with SoftHSM2 behind a
// counting copy of the test module.
#include <gtest/gtest.h>

#include "desktop_installation.h"
#include "engine_bridge.h"
#include "fault_module_kit.h"
#include "softhsm.h"

namespace {

using testkit::DesktopInstallation;
using testkit::pkcs11::FaultModule;

class EngineBridge : public ::testing::Test {
protected:
    // Every test starts as a fresh process does: no record read yet.
    EngineBridge() { forget(); }
    ~EngineBridge() override {
        StopEngine();
        forget();
    }
    static void forget() {
        delete engineSettingsBlock;
        engineSettingsBlock = nullptr;
    }

    testkit::pkcs11::SoftHsm hsm;
    testkit::TempDir modules;
};

TEST_F(EngineBridge, ASecondStartDoesNotStartTheLibraryAgain) {
    FaultModule module(modules.path(), "carta");
    DesktopInstallation installation({{}, std::vector<testkit::pkcs11::TokenEntry>{{"Carta", module.path()}}});
    ASSERT_EQ(StartEngine(), 0);
    EXPECT_EQ(engineStarted, 1);
    EXPECT_EQ(module.calls("C_Initialize"), 1u);
    EXPECT_EQ(StartEngine(), 0);
    EXPECT_EQ(module.calls("C_Initialize"), 1u);
    EXPECT_EQ(StopEngine(), 0);
    EXPECT_EQ(engineStarted, 0);
    EXPECT_FALSE(module.initialised());
}

TEST_F(EngineBridge, WithoutATokenListTheStartFailsAndTheNextOneTriesAgain) {
    FaultModule module(modules.path(), "carta");
    DesktopInstallation installation({{}, std::nullopt});
    EXPECT_EQ(StartEngine(), TOLM_ALREADY_STARTED);
    EXPECT_EQ(engineStarted, 0);
    installation.writeTokenList({{"Carta", module.path()}});
    EXPECT_EQ(StartEngine(), 0);
    EXPECT_EQ(engineStarted, 1);
    EXPECT_TRUE(module.loaded());
}

TEST_F(EngineBridge, ARestartUsesTheSettingsOfTheFirstStart) {
    FaultModule first(modules.path(), "first");
    FaultModule second(modules.path(), "second");
    DesktopInstallation installation({{}, std::vector<testkit::pkcs11::TokenEntry>{{"First", first.path()}}});
    DesktopInstallation other({{}, std::vector<testkit::pkcs11::TokenEntry>{{"Second", second.path()}}});
    // The later kit's registry and user folder are in force; name the
    // first root there, start, then point the registry at the second.
    other.nameRoot(installation.root());
    ASSERT_EQ(StartEngine(), 0);
    ASSERT_EQ(StopEngine(), 0);
    other.nameRoot(other.root());
    ASSERT_EQ(StartEngine(), 0);
    EXPECT_TRUE(first.loaded());
    EXPECT_FALSE(second.loaded());
}

TEST_F(EngineBridge, AStopWithoutAStartIsNothing) {
    EXPECT_EQ(StopEngine(), 0);
    EXPECT_EQ(engineStarted, 0);
    EXPECT_EQ(engineSettingsBlock, nullptr);
}

}  // namespace
