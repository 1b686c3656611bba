/*
 * Builds the command line for a JVM that runs the bridge's Java test program, runs it, and reads
 * back the answers file that program writes. Each Param becomes escaped text through encoded().
 * runJvm joins a call's method and its encoded parameters with '|' into one argument per call,
 * first copying the classes and libraries to a temporary folder any user can read when asked.
 * parseAnswers splits the tab-separated answers and unescapes their text. expectCleanRun turns the
 * run into gtest checks.
 */
#include "jvm_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "run_program.h"
#include "temp_dir.h"
#include "library_text.h"
#include "text_codec.h"

namespace malvoctest {

// Built from null(), so units_ is empty and answerOf_ is -1; encoded() therefore yields "\N".
const Param kNull = Param::null();

// The text is converted to UTF-16 units when the Param is built, and answerOf_ stays -1, so
// encoded() emits these units.
Param::Param(const char* utf8Text) : units_(utf16(utf8Text)) {}
Param::Param(const std::string& utf8Text) : units_(utf16(utf8Text)) {}

Param Param::null() { return Param(); }

Param Param::units(const std::u16string& value) {
    Param p;
    p.units_ = value;
    return p;
}

// A negative index leaves answerOf_ below zero with no units, so encoded() then gives the null
// form "\N".
Param Param::answerOf(int callIndex) {
    Param p;
    p.answerOf_ = callIndex;
    return p;
}

std::string Param::encoded() const {
    if (answerOf_ >= 0) return "\\R" + std::to_string(answerOf_);
    if (!units_) return "\\N";
    std::string out;
    for (char16_t unit : *units_) {
        const bool plain = (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') ||
                           (unit >= '0' && unit <= '9') || unit == '/' || unit == '.' || unit == ':' || unit == '-' ||
                           unit == '_';
        if (plain) {
            out.push_back(static_cast<char>(unit));
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            out += escape;
        }
    }
    return out;
}

// Any kind other than "int" yields -99999. For "int", atoi gives 0 when the text does not start
// with a number.
int Answer::number() const { return kind == "int" ? std::atoi(text.c_str()) : -99999; }

std::u16string utf16(const std::string& text) {
    return decodeLibraryText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// utf8Size sizes the string first, and writeUtf8 then fills that buffer in place.
std::string utf8(const std::u16string& units) {
    std::string out(malvoc::utf8Size(units.data(), units.size()), '\0');
    malvoc::writeUtf8(units.data(), units.size(), out.data());
    return out;
}

namespace {

std::u16string unescape(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            out.push_back(static_cast<char16_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
            i += 5;
        } else {
            out.push_back(static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}

// Each line is split on tabs, and a line whose field count is not four is skipped. The first field
// is not kept. Example: "x\tinit\tint\t0" gives method "init", kind "int", text "0".
std::vector<Answer> parseAnswers(const std::string& text) {
    std::vector<Answer> answers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() != 4) continue;
        answers.push_back({fields[1], fields[2], utf8(unescape(fields[3]))});
    }
    return answers;
}

// Where the JVM finds the classes and the libraries.
struct BridgeFiles {
    std::string classpath;
    std::string libraryDir;
};

// The build tree's files copied into copyDir (made readable by all).
BridgeFiles readableCopyOf(const BridgeFiles& build, const std::string& copyDir) {
    namespace fs = std::filesystem;
    // Group and others get read and search rights on the folder, so a JVM started as another user
    // can reach the copies.
    fs::permissions(copyDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    // Copies one file under its own file name, overwriting any earlier copy, and makes it readable
    // by all. Two sources with the same file name end up as one copy.
    auto copy = [&](const std::string& from) {
        const std::string to = copyDir + "/" + fs::path(from).filename().string();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::permissions(
            to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        return to;
    };
    // libraryDir becomes copyDir itself, and the classpath is rebuilt from the copies.
    BridgeFiles copied{"", copyDir};
    std::istringstream entries(build.classpath);
    // Splits the classpath on ':' and rejoins the copied entries in the same order.
    for (std::string entry; std::getline(entries, entry, ':');)
        copied.classpath += (copied.classpath.empty() ? "" : ":") + copy(entry);
    copy(build.libraryDir + "/libMalvoc.so");
    copy(std::string(HALVARD_LIBRARY_DIR) + "/libhalvard.so");
    return copied;
}

}  // namespace

// The argument order is: prefix, then env with LD_LIBRARY_PATH when copying, then java and its
// options, the main class, and one argument per call. Example: {"traceInit", {"/tmp/log", "3"}}
// becomes "traceInit|/tmp/log|3".
JvmRun runJvm(const std::vector<Call>& calls, const JvmOptions& options) {
    testkit::TempDir own;
    const std::string folder = options.resultsFolder.empty() ? own.path() : options.resultsFolder;
    const std::string results = folder + "/answers.txt";
    BridgeFiles files{options.staticClass ? MALVOC_STATIC_CLASSPATH : MALVOC_CLASSPATH, MALVOC_LIBRARY_DIR};
    // Declared at function scope, so the copies exist for as long as the JVM runs.
    testkit::TempDir copyDir;
    std::vector<std::string> argv = options.prefix;
    if (options.readableCopy) {
        files = readableCopyOf(files, copyDir.path());
        // The bridge's run path names the build tree: the copy comes first.
        argv.insert(argv.end(), {"env", "LD_LIBRARY_PATH=" + files.libraryDir});
    }
    argv.insert(argv.end(),
                {MALVOC_JAVA, "-Xcheck:jni", "-XX:-UsePerfData", "-Djava.library.path=" + files.libraryDir,
                 "-Dmalvoc.results=" + results, "-cp", files.classpath, "vellumark.malvoc.test.MalvocCalls"});
    for (const Call& call : calls) {
        std::string arg = call.method;
        for (const Param& p : call.params) arg += "|" + p.encoded();
        argv.push_back(arg);
    }
    const testkit::ProgramResult result = testkit::runProgram(argv);
    JvmRun run;
    run.exitCode = result.exitCode;
    run.output = result.output;
    // When no answers file was written, answers stays empty, and expectCleanRun then reports the
    // count mismatch.
    if (testkit::fileExists(results)) run.answers = parseAnswers(testkit::readFile(results));
    return run;
}

// Any of the four words anywhere in the combined output fails the test, even inside ordinary
// program output.
void expectCleanRun(const JvmRun& run, size_t calls) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.answers.size(), calls) << run.output;
    for (const Answer& answer : run.answers) EXPECT_NE(answer.kind, "throw") << answer.method << ": " << answer.text;
    // -Xcheck:jni reports misuse as "WARNING in native method" (or a fatal
    // error), and a crash leaves an hs_err report.
    for (const char* sign : {"WARNING", "FATAL", "hs_err", "Exception"})
        EXPECT_EQ(run.output.find(sign), std::string::npos) << "JVM output:\n" << run.output;
}

}  // namespace malvoctest
