// One JVM that runs a list of bridge calls (the Java program MalvocCalls)
// under -Xcheck:jni, and the answers it wrote. One JVM per scenario: the
// library's state is process-wide, so every scenario starts from a fresh
// process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace malvoctest {

// A parameter of a call: a text (UTF-8, or UTF-16 units for what UTF-8
// cannot hold, such as a lone surrogate), a Java null, or the string answer
// of an earlier call of the same JVM.
class Param {
public:
    Param(const char* utf8);
    Param(const std::string& utf8);
    static Param null();
    static Param units(const std::u16string& units);
    static Param answerOf(int callIndex);
    // The form MalvocCalls decodes.
    std::string encoded() const;

private:
    Param() = default;
    std::optional<std::u16string> units_;
    int answerOf_ = -1;
};

extern const Param kNull;

struct Call {
    std::string method;
    std::vector<Param> params;
};

struct Answer {
    std::string method;
    std::string kind;  // "int", "str", "null" or "throw"
    std::string text;  // the string as UTF-8, the number as text
    int number() const;
};

struct JvmOptions {
    // Run against the class that declares the methods static.
    bool staticClass = false;
    // Programs the JVM is started under, with their arguments (env, setpriv).
    std::vector<std::string> prefix;
    // Folder for the answers file (writable by whoever the JVM runs as).
    std::string resultsFolder;
    // Run the classes and the libraries from a copy in a temporary folder
    // any user can read: a JVM run as another user may not be able to read
    // the build tree (a checkout under a private folder).
    bool readableCopy = false;
};

struct JvmRun {
    int exitCode = -1;
    std::string output;  // standard output and error together
    std::vector<Answer> answers;
};

// Runs the calls; the environment is this process's own (HOME, SOFTHSM2_CONF,
// OSTROVA_TIME_SERVER...).
JvmRun runJvm(const std::vector<Call>& calls, const JvmOptions& options = {});

// gtest checks that the JVM ended normally, gave one answer per call, that
// no call threw, and that -Xcheck:jni reported nothing.
void expectCleanRun(const JvmRun& run, size_t calls);

// UTF-8 to UTF-16 units and back, for parameters and answers.
std::u16string utf16(const std::string& utf8);
std::string utf8(const std::u16string& units);

}  // namespace malvoctest
