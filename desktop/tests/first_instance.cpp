/*
 * Runs the hand-over server program as a child process that writes its output to a file in its own
 * temporary folder, and reads that file back as whole lines.
 */
#include "first_instance.h"

#include <gtest/gtest.h>

#include "wait_until.h"

namespace desktoptest {

FirstInstance::FirstInstance() : process_({HANDOVER_FIRST_INSTANCE}, dir_.file("out.txt")) {
    EXPECT_TRUE(testkit::gui::waitUntil([&] { return lines() == std::vector<std::string>{"ready"}; }));
}

std::vector<std::string> FirstInstance::lines() const {
    std::vector<std::string> all;
    const std::string text = testkit::fileExists(dir_.file("out.txt")) ? testkit::readFile(dir_.file("out.txt")) : "";
    // Text after the last newline is left out, so a line still being written never appears.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        all.push_back(text.substr(start, end - start));
    return all;
}

}  // namespace desktoptest
