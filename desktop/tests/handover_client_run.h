// The hand-over's client program run from an in-process window test: the
// test process is the first instance, so it serves the requests (the
// running loop's events are processed) while the client runs.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

namespace desktoptest {

struct ClientRun {
    int exitCode = -1;
    std::vector<std::string> replies;  // one per line of its output
    std::string err;
};

// argv to its end, this process serving meanwhile.
ClientRun runServed(const std::vector<std::string>& argv, const testkit::ProgramRun& run = {});

// The client program (HANDOVER_CLIENT) with arguments, under the C locale,
// where the toolkit's own conversions would lose every non-ASCII letter.
ClientRun handOver(const std::vector<std::string>& arguments);

}  // namespace desktoptest
