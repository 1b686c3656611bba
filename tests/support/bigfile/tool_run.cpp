/*
 * Runs the bigfile tool in a child process and echoes the command and its output to this test's
 * log. It then reads the result line back into a ToolRun.
 */
#include "tool_run.h"

#include <cstdio>
#include <regex>

#include "run_program.h"

namespace testkit::bigfile {

ToolRun runTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {OSTROVA_BIGFILE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun run;
    run.output = testkit::runProgram(argv).output;
    printf("%s %s", args.at(0).c_str(), run.output.c_str());
    std::smatch m;
    // Without a matching line, result and signature stay at -99; good is filled only when verify
    // prints it.
    if (std::regex_search(run.output, m, std::regex("result=(-?\\d+) signature=(-?\\d+) .* peak_kib=(\\d+)"))) {
        run.result = std::stoi(m[1]);
        run.signature = std::stoi(m[2]);
        run.peakKib = std::stol(m[3]);
        std::smatch good;
        if (std::regex_search(run.output, good, std::regex(" good=(\\d+) "))) run.good = std::stoi(good[1]);
    }
    return run;
}

}  // namespace testkit::bigfile
