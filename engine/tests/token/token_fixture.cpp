/*
 * Sets up and tears down a started-engine test: each test gets its own user folder through
 * USERPROFILE, a trace log file at debug level 2 and a freshly created SoftHSM2 token, and the
 * destructor stops the engine before detaching the log.
 */
#include "token_fixture.h"

#include <ltdl.h>

#include <cstdlib>
#include <cstring>

namespace tokentest {

TokenTest::TokenTest() {
    setenv("USERPROFILE", user.path().c_str(), 1);
    logPath = dir.file("trace.log");
    TRACE_setAppender(logPath.c_str());
    TRACE_setDebugMode(2);
    hsm.createToken(token);
}

TokenTest::~TokenTest() {
    Tolm_Terminate();
    TRACE_setDebugMode(0);
    TRACE_setAppender(nullptr);
    unsetenv("USERPROFILE");
}

int TokenTest::start(const std::string& rootSuffix) const {
    TOLM_SETTINGS settings = testkit::pkcs11::settingsFor(root() + rootSuffix);
    return Tolm_Initialize(0, 0, 0, &settings);
}

bool loaderReleased() { return lt_dlexit() != 0; }

}  // namespace tokentest
