// The remote-signing tests' world: one test service for the whole suite, an
// installation whose "db/root.cer" is the build's test service root and whose
// root database knows the account's CA, a user folder, and an engine started
// for each test. Every test's log is checked for the account's secrets.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvard.h"
#include "remote_service.h"
#include "temp_dir.h"

namespace remotetest {

class RemoteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static testkit::remote::RemoteService& service() { return *service_; }
    static std::string url(const std::string& path = "/RemoteSign") { return service_->url(path); }
    static const char* user() { return testkit::remote::RemoteService::account().user.c_str(); }
    static const char* password() { return testkit::remote::RemoteService::account().password.c_str(); }
    static const char* pin() { return testkit::remote::RemoteService::account().pin.c_str(); }
    static std::string root() { return dir_->file("install"); }
    static std::string rootCer() { return root() + "/db/root.cer"; }

    void startEngine();
    void stopEngine();
    std::string log() const;
    void clearLog() const;
    // Texts that must never reach the log besides the account's password and PIN.
    void keepOutOfLog(const std::string& secret) { secrets_.push_back(secret); }

private:
    static testkit::remote::RemoteService* service_;
    static testkit::TempDir* dir_;
    std::vector<std::string> secrets_;
    bool started_ = false;
};

}  // namespace remotetest

// A build with a real integrity value refuses the test service root.
#define SKIP_WITHOUT_TEST_ROOT()                        \
    if (!testkit::remote::RemoteService::rootTrusted()) \
    GTEST_SKIP() << "built with OSTROVA_ROOTCER_INTEGRITY: the test service root is not trusted"
