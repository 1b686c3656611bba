// One run of the bigfile tool (ostrova_bigfile_tool) from a test: its result
// line read back, and printed to the test's log for the figures.
#pragma once

#include <string>
#include <vector>

namespace testkit::bigfile {

struct ToolRun {
    int result = -99;
    int signature = -99;
    int good = -1;      // verify: the records whose signature holds
    long peakKib = -1;  // the tool process's own peak resident memory
    std::string output;
};

// args: the command and its operands (see bigfile_tool.cpp).
ToolRun runTool(const std::vector<std::string>& args);

}  // namespace testkit::bigfile
