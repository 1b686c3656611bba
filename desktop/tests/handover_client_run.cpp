/*
 * Runs a client program on a worker thread while this thread waits through
 * testkit::gui::waitUntil, which lets the test process keep serving hand-over requests. The
 * program's standard output is then split into one reply per newline-ended line, beside its exit
 * code and error output.
 */
#include "handover_client_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "wait_until.h"

namespace desktoptest {

using namespace std::chrono_literals;

ClientRun runServed(const std::vector<std::string>& argv, const testkit::ProgramRun& run) {
    auto done = std::async(std::launch::async, [argv, run] { return testkit::runProgram(argv, run); });
    // The wait gives up after 60 seconds, but get() below still blocks until the program ends.
    EXPECT_TRUE(testkit::gui::waitUntil([&] { return done.wait_for(0s) == std::future_status::ready; }, 60s));
    const testkit::ProgramOutput output = done.get();
    ClientRun result{output.exitCode, {}, output.err};
    size_t start = 0;
    for (size_t end; (end = output.out.find('\n', start)) != std::string::npos; start = end + 1)
        result.replies.push_back(output.out.substr(start, end - start));
    return result;
}

ClientRun handOver(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{HANDOVER_CLIENT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testkit::ProgramRun run;
    run.setEnv = {{"LANG", "C"}, {"LC_ALL", "C"}};
    return runServed(argv, run);
}

}  // namespace desktoptest
