// Runs a program of the machine (openssl, softhsm2-util, pkcs11-tool...) with
// an argument list, no shell: arguments reach it as given, whatever they hold.
#pragma once

#include <string>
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

}  // namespace testkit
