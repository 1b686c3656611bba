// A started-engine test: a SoftHSM2 store with one token, an installation
// root, a user folder (USERPROFILE) and the DEBUG log in a file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_state.h"
#include "engine_fixture.h"
#include "fault_module_kit.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace tokentest {

class TokenTest : public ::testing::Test {
protected:
    TokenTest();
    ~TokenTest() override;

    std::string root() const { return dir.file("root"); }
    void writeList(const std::vector<testkit::pkcs11::TokenEntry>& entries) const {
        testkit::pkcs11::writeTokenList(root(), entries);
    }
    // Tolm_Initialize with a record naming root() followed by rootSuffix
    // (slashes: the same folder, but layouts told apart).
    int start(const std::string& rootSuffix = "") const;
    std::string log() const { return testkit::readFile(logPath); }
    // A fault module copy in the test folder.
    testkit::pkcs11::FaultModule faultModule(const std::string& name, const std::string& variant = "") const {
        return testkit::pkcs11::FaultModule(dir.path(), name, variant);
    }

    testkit::pkcs11::SoftHsm hsm;
    testkit::TempDir dir;
    testkit::TempDir user;
    std::string logPath;
    testkit::pkcs11::Token token{"Ostrova", "12345678", "87654321"};
};

// True when libltdl holds no initialisation: lt_dlexit refuses then. (When it
// is wrongly held, this releases one, and the test fails anyway.)
bool loaderReleased();

}  // namespace tokentest
