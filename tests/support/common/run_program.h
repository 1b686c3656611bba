// Runs a program of the machine (openssl, softhsm2-util, pkcs11-tool...) with
// an argument list, no shell: arguments reach it as given, whatever they hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct ProgramResult {
    int exitCode = -1;   // -1 when it did not start or ended by a signal
    std::string output;  // standard output and standard error together
};

// argv[0] is looked up on PATH. Standard input is /dev/null (tests run
// without a terminal); the environment is the test's own.
ProgramResult runProgram(const std::vector<std::string>& argv);

// The same, throwing std::runtime_error with the output unless it exits 0.
std::string runProgramOrThrow(const std::vector<std::string>& argv);

// A run with its own standard input, working folder and environment changes,
// and the two outputs kept apart (tests of the programs we ship compare
// standard output byte for byte).
struct ProgramRun {
    std::string input;                                        // standard input (then end of input)
    std::string folder;                                       // working folder; empty: the test's own
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;                        // removed
};
struct ProgramOutput {
    int exitCode = -1;  // -1 when it did not start or ended by a signal
    std::string out;
    std::string err;
};
ProgramOutput runProgram(const std::vector<std::string>& argv, const ProgramRun& run);

}  // namespace testkit
