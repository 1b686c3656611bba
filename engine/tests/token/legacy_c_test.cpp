// A C program built on halvard.h alone drives the older token layer through
// the shared library against SoftHSM2, and its signature verifies.
#include "legacy_fixture.h"
#include "run_program.h"

namespace legacytest {
namespace {

using LegacyCTest = LegacyTest;

TEST_F(LegacyCTest, ACProgramOnThePublicHeaderDrivesTheLayer) {
    importKey("DS0", 1);
    const std::string input = digestInfo("da un programma C");
    testkit::writeFile(dir.file("input"), input);
    const testkit::ProgramResult run =
        testkit::runProgram({LEGACY_TOKEN_DRIVER, fault.path(), token.pin, std::to_string(slotA), "DS0",
                             dir.file("input"), dir.file("signature")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(verifies(poolKey(1).get(), input, testkit::readFile(dir.file("signature"))));
}

}  // namespace
}  // namespace legacytest
