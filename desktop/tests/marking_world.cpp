/*
 * Helpers shared by the marking tests. A root and a TSA credential are built once per process, and
 * their certificates are written once to a temporary folder for openssl. expectMarkOf runs openssl
 * ts -verify on a reply against a document. envelopeOfJoin splits an m7m with M7M_divide, checks
 * the reply against the envelope and returns the envelope, which expectJoinOf compares to a file.
 * The file listings snapshot folders, such as the temporary directory, for comparison between
 * steps.
 */
#include "marking_world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "engine_bridge.h"
#include "halvard.h"
#include "run_program.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "tsa_cert.h"

namespace desktoptest {
namespace {

// The authority's files for openssl, written once.
const testkit::TempDir& authorityFiles() {
    // Function-local statics are made on the first call and kept for the process. The written flag
    // makes the lambda write the certificates only once.
    static const testkit::TempDir dir;
    static const bool written = [] {
        // Only the two certificates are written. The root becomes -CAfile and the TSA certificate
        // -untrusted in the verify command.
        markAuthority().root.writeCertPem(dir.file("root.pem"));
        markAuthority().tsa.writeCertPem(dir.file("tsa.pem"));
        return true;
    }();
    (void)written;
    return dir;
}

}  // namespace

const MarkAuthority& markAuthority() {
    // The TSA credential is made from the root, and verification below is done against that root's
    // file.
    static const MarkAuthority authority = [] {
        testkit::Credential root = testkit::makeRoot("Marking Test Root");
        testkit::Credential tsa = testkit::makeTsa(root);
        return MarkAuthority{std::move(root), std::move(tsa)};
    }();
    return authority;
}

std::set<std::string> filesUnder(const std::string& folder) {
    std::set<std::string> names;
    // An empty or missing folder gives an empty set without iterating at all.
    if (folder.empty() || !std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

// Two snapshots of the temporary directory, taken before and after a step, show what files it left
// there.
std::set<std::string> temporaryFiles() { return filesUnder(LocalBytes(GetTempDirectory())); }

void expectMarkOf(const std::string& tsr, const std::string& document) {
    const testkit::TempDir& files = authorityFiles();
    const testkit::ProgramResult check =
        testkit::runProgram({"openssl", "ts", "-verify", "-data", document, "-in", tsr, "-CAfile",
                             files.file("root.pem"), "-untrusted", files.file("tsa.pem")});
    // A nonzero exit code fails the test and shows openssl's output.
    EXPECT_EQ(check.exitCode, 0) << tsr << ": " << check.output;
}

std::string envelopeOfJoin(const std::string& m7m) {
    const testkit::TempDir split;
    const std::string p7m = split.file("split.p7m"), tsr = split.file("split.tsr");
    int result;
    {
        desktop::LibraryCall call;
        result = M7M_divide(m7m.c_str(), p7m.c_str(), tsr.c_str());
    }
    EXPECT_EQ(result, 0) << m7m;
    // A failed split returns an empty string, so expectJoinOf also reports a mismatch.
    if (result != 0) return "";
    expectMarkOf(tsr, p7m);
    return testkit::readFile(p7m);
}

void expectJoinOf(const std::string& m7m, const std::string& envelope) {
    EXPECT_EQ(envelopeOfJoin(m7m), testkit::readFile(envelope)) << m7m;
}

std::string signedContent(const std::string& envelopeBytes) {
    const testkit::TempDir scratch;
    testkit::writeFile(scratch.file("in.p7m"), envelopeBytes);
    const testkit::ProgramResult check =
        testkit::runProgram({"openssl", "cms", "-verify", "-noverify", "-inform", "DER", "-in", scratch.file("in.p7m"),
                             "-out", scratch.file("content")});
    // A failed run gives an empty string.
    if (check.exitCode != 0) return "";
    return testkit::readFile(scratch.file("content"));
}

}  // namespace desktoptest
