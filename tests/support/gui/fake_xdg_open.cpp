/*
 * Puts a shell script named xdg-open first on PATH; the script records the arguments of each call
 * in its own file, and calls() reads those files back as argument lists. The script writes under a
 * temporary name and renames it, so calls() never picks up a half-written record. clear() deletes
 * every record, for instance between steps of a test.
 */
#include "fake_xdg_open.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testkit::gui {
namespace {

// An unset or empty PATH yields just folder, which avoids an empty entry that the shell would read
// as the current folder.
std::string pathWithFirst(const std::string& folder) {
    const char* old = getenv("PATH");
    return old != nullptr && *old != '\0' ? folder + ":" + old : folder;
}

}  // namespace

// path_ keeps the PATH of before, put back at the end.
FakeXdgOpen::FakeXdgOpen() : path_("PATH", getenv("PATH")) {
    std::filesystem::create_directory(dir_.file("bin"));
    std::filesystem::create_directory(dir_.file("calls"));
    const std::string script = dir_.file("bin/xdg-open");
    writeFile(script,
              "#!/bin/sh\n"
              "# Records its arguments, a NUL after each, one file per call.\n"
              "dir='" +
                  dir_.file("calls") +
                  "'\n"
                  "tmp=$(mktemp \"$dir/.call.XXXXXX\") || exit 1\n"
                  "for arg in \"$@\"; do printf '%s\\0' \"$arg\"; done > \"$tmp\"\n"
                  "mv \"$tmp\" \"$dir/call-$(date +%s%N)-$$\"\n");
    if (chmod(script.c_str(), 0700) != 0) throw std::runtime_error("cannot make the fake xdg-open");
    setenv("PATH", pathWithFirst(folder()).c_str(), 1);
}

FakeXdgOpen::Calls FakeXdgOpen::calls() const {
    Calls calls;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("calls"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("call-", 0) != 0) continue;
        const std::string record = readFile(entry.path().string());
        std::vector<std::string> args;
        size_t start = 0;
        // Each argument ends with a NUL, so the record "a\0b\0" splits into {a, b}, and a call
        // with no arguments gives an empty list.
        for (size_t nul; (nul = record.find('\0', start)) != std::string::npos; start = nul + 1)
            args.push_back(record.substr(start, nul - start));
        calls.insert(args);
    }
    return calls;
}

void FakeXdgOpen::clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("calls")))
        std::filesystem::remove(entry.path());
}

}  // namespace testkit::gui
