/*
 * Builds the shared test world once per suite and starts an engine for each test. SetUpTestSuite
 * creates the service, a temporary install tree and a user profile folder, and, when a test anchor
 * exists, a signed root database listing the service's CA. SetUp resets the service, copies its
 * root certificate into db/root.cer, clears the proxy, sends the library's trace to a fresh file
 * and starts the engine. TearDown stops the engine and then scans that file for every registered
 * secret. started_ lets a test stop the engine early without TearDown terminating it twice.
 */
#include "remote_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "rootdb_kit.h"

namespace remotetest {

// Shared by every test in the suite: set in SetUpTestSuite and freed in TearDownTestSuite.
testkit::remote::RemoteService* RemoteTest::service_ = nullptr;
testkit::TempDir* RemoteTest::dir_ = nullptr;

namespace {

// The same text as the SOAP messages carry it.
std::string escaped(const std::string& text) {
    std::string out;
    // Only &, < and > are replaced, so "a<b" becomes "a&lt;b" and quotes pass through.
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

void RemoteTest::SetUpTestSuite() {
    service_ = new testkit::remote::RemoteService();
    dir_ = new testkit::TempDir();
    const std::string user = dir_->file("home");
    // A folder that cannot be made aborts the suite with an exception, since later steps write
    // into these folders.
    for (const std::string& folder : {root(), root() + "/lib", root() + "/db", user, user + "/.Ostrova"})
        if (mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + folder);
    testkit::writeFile(root() + "/lib/tolmtoken.ini", "[PKCS11]\r\nNumTokens=0\r\n");
    // USERPROFILE points at the temporary home, in which .Ostrova was made above.
    setenv("USERPROFILE", user.c_str(), 1);
    if (testkit::rootdb::testAnchorAvailable()) {
        testkit::rootdb::Database db;
        db.rows.push_back(testkit::rootdb::rowFor(testkit::loadCert(service_->caPemPath()).get()));
        testkit::rootdb::writeSignedRootDb(root() + "/db/root.db.p7m", db);
    }
}

void RemoteTest::TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    delete dir_;
    dir_ = nullptr;
}

void RemoteTest::SetUp() {
    service_->reset();
    testkit::writeFile(rootCer(), testkit::readFile(testkit::remote::RemoteService::rootCerPath()));
    SET_NetworkState(1);
    Tolm_SetProxy(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The old file is removed first, so log() returns only this test's output.
    remove(dir_->file("trace.log").c_str());
    TRACE_setAppender(dir_->file("trace.log").c_str());
    TRACE_setDebugMode(3);
    startEngine();
}

void RemoteTest::TearDown() {
    stopEngine();
    TRACE_setDebugMode(0);
    TRACE_setAppender(nullptr);
    // The log is read only after the engine is stopped and the appender is cleared.
    const std::string text = log();
    // The end of the library's log explains most failures.
    if (HasFailure()) std::cerr << "library log (end):\n" << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    secrets_.push_back(password());
    secrets_.push_back(pin());
    for (const std::string& secret : secrets_) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret reached the log: " << secret;
        EXPECT_EQ(text.find(escaped(secret)), std::string::npos) << "a secret reached the log: " << secret;
    }
}

void RemoteTest::startEngine() {
    if (started_) return;
    TOLM_SETTINGS settings;
    memset(&settings, 0, sizeof settings);
    const std::string r = root();
    // The check is strictly less than, so the zeroed settings keep at least one byte for the
    // terminator. A failed ASSERT returns before started_ is set.
    ASSERT_LT(r.size(), sizeof settings.TolmRoot);
    memcpy(settings.TolmRoot, r.c_str(), r.size());
    ASSERT_EQ(Tolm_Initialize(0, 0, 0, &settings), TOLM_OK);
    started_ = true;
}

void RemoteTest::stopEngine() {
    if (started_) Tolm_Terminate();
    started_ = false;
}

// The log is opened for appending: emptied in place, it goes on from the start.
void RemoteTest::clearLog() const { testkit::writeFile(dir_->file("trace.log"), ""); }

std::string RemoteTest::log() const {
    const std::string path = dir_->file("trace.log");
    return testkit::fileExists(path) ? testkit::readFile(path) : "";
}

}  // namespace remotetest
