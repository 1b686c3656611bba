// "m", "m7" and "d": a time mark of a file (".tsr"), a time mark joined with
// the file into an ".m7m", and an ".m7m" split into envelope and mark.
#include <string>
#include <vector>

#include "halvard.h"
#include "platform/posix/posix_file.h"
#include "secret_operands.h"
#include "tessut.h"

namespace {

// Operands of "m" and "m7": src dst url user password (named apart from the
// signing commands' operands, which sit at other places).
namespace mark_operand {
constexpr int kSource = 2, kDestination = 3, kUrl = 4, kUser = 5, kPassword = 6;
}

int requestMark(const char* source, const char* url, const char* user, const halvard::Secret& password,
                const char* destination) {
    // No policy and no transport settings: the empty text means "not set".
    return TolmSec_GetTSATimeMark(source, "", cadesFlag, url, user, password.c_str(), destination, "", "", "", "", "",
                                  "", "", "");
}

}  // namespace

int runMark(char** argv) {
    std::vector<halvard::Secret> secrets;
    if (!readSecretOperands(argv, {mark_operand::kPassword}, secrets)) return failWithError();
    EngineRun engine;
    if (requestMark(argv[mark_operand::kSource], argv[mark_operand::kUrl], argv[mark_operand::kUser], secrets[0],
                    argv[mark_operand::kDestination]) != TOLM_OK)
        return failWithError();
    return engine.status(true);
}

int runMarkM7m(char** argv) {
    std::vector<halvard::Secret> secrets;
    if (!readSecretOperands(argv, {mark_operand::kPassword}, secrets)) return failWithError();
    EngineRun engine;
    // The mark goes to a file of its own in the destination's folder first:
    // a new name, so no user's file is ever truncated or reused. The engine
    // writes it by name, so the descriptor is not needed.
    platform::TempFile mark(std::string(argv[mark_operand::kDestination]) + ".XXXXXX");
    if (!mark.made()) return failWithError();
    mark.closeFd();
    if (requestMark(argv[mark_operand::kSource], argv[mark_operand::kUrl], argv[mark_operand::kUser], secrets[0],
                    mark.path().c_str()) != TOLM_OK)
        return failWithError();
    if (M7M_union(argv[mark_operand::kSource], mark.path().c_str(), argv[mark_operand::kDestination]) != 0)
        return failWithError();
    return engine.status(true);
}

int runDivide(char** argv) {
    EngineRun engine;
    if (M7M_divide(argv[2], argv[3], argv[4]) != 0) return failWithError();
    return engine.status(true);
}
