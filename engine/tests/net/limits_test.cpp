// The limits table against the hostile peer, through the gate: each kind of
// transfer ends within its total (shortened for the test) whatever the peer
// sends, replies past a kind's cap are refused as they arrive, and the
// connection is closed when the transfer gives up.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdio>

#include "limits_fixture.h"
#include "net/gate.h"
#include "net/legacy_download.h"

// Passed to posix_spawn so the child runs with this process's environment.
extern char** environ;

namespace {

using halvard::net::FetchBuffer;
using halvard::net::FetchRequest;
using halvard::net::TransferKind;
using nettest::Clock;
using nettest::LimitsTest;
using nettest::Millis;
using nettest::since;

struct KindRow {
    const char* name;
    TransferKind kind;
};
// Only kinds with a total are listed; the gate download has a floor instead and has its own test.
constexpr KindRow kTimedKinds[] = {
    {"OCSP", TransferKind::ocsp},         {"time stamp", TransferKind::timeStamp},   {"SOAP", TransferKind::soap},
    {"CRL over HTTP", TransferKind::crl}, {"update check", TransferKind::gateQuery},
};

int fetch(const std::string& url, TransferKind kind, FetchBuffer* out) {
    FetchRequest request;
    request.url = url.c_str();
    request.kind = kind;
    return halvard::net::gate(request, false, out);
}

TEST_F(LimitsTest, EveryKindEndsWithinItsTotalWhateverThePeerSends) {
    struct Mode {
        const char* name;
        void (*serve)(testkit::HostilePeer&);
    };
    const Mode modes[] = {
        {"a byte a second", [](testkit::HostilePeer& p) { p.serveDribble(nettest::measuredSlowReply(), "x/y"); }},
        {"endless body", [](testkit::HostilePeer& p) { p.serveEndless("x/y", nettest::kEndlessRate); }},
    };
    for (const Mode& mode : modes) {
        mode.serve(peer_);
        for (const KindRow& row : kTimedKinds) {
            SCOPED_TRACE(std::string(mode.name) + ", " + row.name);
            const Millis total = totalOf(row.kind);
            // A zero total would make the time bound meaningless, so the loop stops there.
            ASSERT_GT(total.count(), 0);
            FetchBuffer out;
            const auto start = Clock::now();
            // Every kind must fail against both modes and leave the buffer empty.
            EXPECT_EQ(fetch(peer_.url("/any"), row.kind, &out), TOLM_FAIL);
            const Millis took = since(start);
            EXPECT_TRUE(out.empty());
            EXPECT_LT(took, total + kSlack);
            EXPECT_TRUE(peer_.waitUntilIdle(Millis(2000))) << "the connection was left open";
        }
    }
    // At least one of the cut transfers must have logged the time-out message.
    EXPECT_NE(log().find("\tMessage: Errore Time Out Connection\n"), std::string::npos);
    EXPECT_EQ(nettest::Callback::calls, 0);
}

// The update downloads announce no size: a download that keeps moving is
// never cut, one below the floor is.
TEST_F(LimitsTest, ADownloadHasAFloorInsteadOfATotal) {
    // The floor window in milliseconds, used as the bound for the slow download below.
    const Millis window = Millis(halvard::net::transferLimits(TransferKind::gateDownload).floorSeconds * 1000);
    const Millis queryTotal = totalOf(TransferKind::gateQuery);
    // Four times the query's total, at 100 KiB a second: well above the floor.
    const size_t bytes = static_cast<size_t>(queryTotal.count()) * 4 * 100;
    peer_.serveBody(bytes, "x/y", /*declareLength=*/false, 100 * 1024);
    FetchBuffer out;
    const auto start = Clock::now();
    EXPECT_EQ(fetch(peer_.url("/update.bin"), TransferKind::gateDownload, &out), TOLM_OK);
    EXPECT_EQ(out.size(), bytes);
    // The download ran past twice the query total and still finished, so its total does not apply.
    EXPECT_GT(since(start), queryTotal * 2);

    // The same moving body fails as a query, because a query has a total.
    EXPECT_EQ(fetch(peer_.url("/update.bin"), TransferKind::gateQuery, &out), TOLM_FAIL) << "the query has a total";

    // A byte a second stays below the floor, so this download is cut within the window.
    peer_.serveDribble(nettest::measuredSlowReply(), "x/y");
    const auto slow = Clock::now();
    EXPECT_EQ(fetch(peer_.url("/update.bin"), TransferKind::gateDownload, &out), TOLM_FAIL);
    EXPECT_LT(since(slow), window + kSlack);
    EXPECT_TRUE(out.empty());
}

TEST_F(LimitsTest, RepliesPastTheirKindsCapAreRefused) {
    struct Case {
        const char* name;
        TransferKind kind;
        bool declared;
    } cases[] = {
        {"time stamp, declared length", TransferKind::timeStamp, true},
        {"time stamp, no length", TransferKind::timeStamp, false},
        {"OCSP, declared length", TransferKind::ocsp, true},
        {"OCSP, no length", TransferKind::ocsp, false},
        {"SOAP, no length", TransferKind::soap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 100 MB body, with or without a declared length, must be refused. With no length, the
        // cap has to be enforced as bytes arrive.
        peer_.serveBody(nettest::kHundredMB, "x/y", c.declared);
        FetchBuffer out;
        EXPECT_EQ(fetch(peer_.url("/big"), c.kind, &out), TOLM_FAIL);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(peer_.waitUntilIdle(Millis(5000))) << "the connection was left open";

        // At the cap itself the reply is whole.
        const size_t cap = halvard::net::shippedLimits(c.kind).maxBytes;
        peer_.serveBody(cap, "x/y", c.declared);
        EXPECT_EQ(fetch(peer_.url("/big"), c.kind, &out), TOLM_OK);
        // A reply of exactly the cap is accepted whole, so the cap is inclusive.
        EXPECT_EQ(out.size(), cap);
    }
}

// The process that asks for 100 MB never holds them: its peak stays far
// below the reply's size (measured in a child of its own).
TEST_F(LimitsTest, AHundredMegabyteReplyStaysOutOfMemory) {
    // 64 MiB, well under the 100 MB reply: holding the reply would exceed it.
    constexpr long kPeakLimitKiB = 64 * 1024;
    // No declared length, so only counting as bytes arrive can stop the transfer.
    peer_.serveBody(nettest::kHundredMB, "application/timestamp-reply", /*declareLength=*/false);
    for (const char* kind : {"timestamp", "ocsp"}) {
        SCOPED_TRACE(kind);
        const std::string url = peer_.url("/tsa");
        const std::string outPath = dir_.file(std::string(kind) + ".out");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to outPath, which is read as its report after it exits.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {const_cast<char*>(OSTROVA_HOSTILE_FETCH), const_cast<char*>(kind),
                        const_cast<char*>(url.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, OSTROVA_HOSTILE_FETCH, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child must exit normally with status 0 before its report is parsed.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string report = testkit::readFile(outPath);
        // The report must begin with "result -1 bytes 0 ": the fetch failed and kept nothing.
        EXPECT_EQ(report.rfind("result -1 bytes 0 ", 0), 0u) << report;
        // The child's own peak: wait4's would carry this process's.
        const size_t at = report.find("peak-kib ");
        ASSERT_NE(at, std::string::npos) << report;
        // The 9 skipped characters are "peak-kib "; stol reads the number that follows.
        const long peak = std::stol(report.substr(at + 9));
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kPeakLimitKiB) << report;
    }
}

// The older transfers keep rows of their own: a time-stamp's for the GET of
// TSA_request, a CRL's for URL_download.
TEST_F(LimitsTest, TheOlderTransfersEndWithinTheirRowsTotal) {
    struct Case {
        const char* name;
        int (*transfer)(const char*, FetchBuffer*);
        TransferKind kind;
        int failure;
    } cases[] = {
        {"curlTsaGet", halvard::net::legacyTsaGet, TransferKind::timeStamp, TOLM_FAIL},
        {"URL_download", halvard::net::urlDownload, TransferKind::crl, halvard::net::kFetchNoData},
    };
    // One dribbling reply serves both older transfers in turn.
    peer_.serveDribble(nettest::measuredSlowReply(), "x/y");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = peer_.url("/old");
        FetchBuffer out;
        const auto start = Clock::now();
        // Each transfer has its own failure value: TOLM_FAIL for the TSA GET, kFetchNoData for
        // URL_download.
        EXPECT_EQ(c.transfer(url.c_str(), &out), c.failure);
        EXPECT_LT(since(start), totalOf(c.kind) + kSlack);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(peer_.waitUntilIdle(Millis(2000))) << "the connection was left open";
    }
}

TEST_F(LimitsTest, ADirectoryThatAcceptsAndNeverAnswersEndsWithTheSearchLimit) {
    FetchBuffer out;
    const auto start = Clock::now();
    // An LDAP peer that accepts but never answers yields no data, not a hard failure.
    EXPECT_EQ(fetch(peer_.ldapUrl("cn=CRL,o=test?certificateRevocationList;binary"), TransferKind::crl, &out),
              halvard::net::kFetchNoData);
    const Millis took = since(start);
    // The wait must reach the search limit less 100 ms. That bound comes from kLdapSearchSeconds,
    // not from the shortened table.
    EXPECT_GE(took, Millis(halvard::net::kLdapSearchSeconds * 1000 - 100));
    EXPECT_LT(took, Millis(halvard::net::kLdapSearchSeconds * 1000) + kSlack);
    EXPECT_EQ(peer_.ldapConnections(), 1);
    EXPECT_TRUE(peer_.waitUntilIdle(Millis(2000))) << "the LDAP connection was left open";
}

}  // namespace
