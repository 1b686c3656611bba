/*
 * Lays out a test installation for the context-menu handler and reads back how its program was
 * run. The constructor writes a recording shell script as bin/Vellumark, points the registry file
 * and TMPDIR at folders of its own, and writes the default registry entry. waitForRun polls for
 * the script's completion marker, reads the three record files, and then deletes all four, so the
 * next run is seen on its own.
 */
#include "recording_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace shellext_test {

namespace {

// "done" last, after the rest is complete.
constexpr const char* kScript = R"(#!/bin/sh
rec="$(dirname "$0")/../record"
pwd > "$rec.cwd"
: > "$rec.argv"
for a in "$0" "$@"; do printf '%s\n' "$a" >> "$rec.argv"; done
eval "last=\${$#}"
cat "$last" > "$rec.list" 2>/dev/null
: > "$rec.done"
)";

}  // namespace

RecordingInstallation::RecordingInstallation() : root_(dir_.path() + "/") {
    std::filesystem::create_directory(binFolder());
    testkit::writeFile(binFolder() + "/Vellumark", kScript);
    // Makes the script executable so that spawning it actually runs it.
    chmod((binFolder() + "/Vellumark").c_str(), 0755);
    registry_ = std::make_unique<testkit::ScopedEnv>("OSTROVA_REGISTRY_FILE", dir_.file("registry.ini").c_str());
    // Every list the handler writes through TMPDIR lands in lists_, which is where lists() looks.
    tmpdir_ = std::make_unique<testkit::ScopedEnv>("TMPDIR", lists_.path().c_str());
    writeRegistry("[SOFTWARE\\Brenvikor\\Tolm]\nTolmRoot=" + root_ + "\n");
}

void RecordingInstallation::writeRegistry(const std::string& text) {
    testkit::writeFile(dir_.file("registry.ini"), text);
}

void RecordingInstallation::removeProgram() { unlink((binFolder() + "/Vellumark").c_str()); }

bool RecordingInstallation::waitForRun(RecordedRun* run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The script writes record.done last, so the files read after it appears are complete.
    while (!testkit::fileExists(dir_.file("record.done"))) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::istringstream argv(testkit::readFile(dir_.file("record.argv")));
    run->argv.clear();
    for (std::string line; std::getline(argv, line);) run->argv.push_back(line);
    run->folder = testkit::readFile(dir_.file("record.cwd"));
    // Drops the newline that pwd appended.
    if (!run->folder.empty() && run->folder.back() == '\n') run->folder.pop_back();
    run->list = testkit::readFile(dir_.file("record.list"));
    clearRun();
    return true;
}

void RecordingInstallation::clearRun() {
    for (const char* part : {"record.argv", "record.cwd", "record.list", "record.done"})
        unlink(dir_.file(part).c_str());
}

std::vector<std::string> RecordingInstallation::lists() const {
    std::vector<std::string> found;
    // Every entry of the list folder counts, whatever its kind.
    for (const auto& entry : std::filesystem::directory_iterator(lists_.path())) found.push_back(entry.path());
    return found;
}

}  // namespace shellext_test
