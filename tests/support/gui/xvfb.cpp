#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tied_child.h"

namespace testkit::gui {
namespace {

constexpr int kStartMs = 30000;
Xvfb* runningXvfb = nullptr;

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Listening is not yet serving: under load a client can be refused for a
// moment after the display number is written, so a real client connects
// before the display is handed out.
bool acceptsClient(const std::string& display, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (Display* client = XOpenDisplay(display.c_str())) {
            XCloseDisplay(client);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

Xvfb::Xvfb() {
    char logTemplate[] = "/tmp/ostrova-xvfb-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0) throw std::runtime_error("cannot make the Xvfb log");
    close(logFd);
    logPath_ = logTemplate;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    TiedChildOptions options;
    options.outputPath = logPath_;
    options.keepFd = pipeFds[1];
    try {
        // SIGTERM, not SIGKILL: Xvfb then removes its socket and lock file.
        // -noreset: by default the server resets whenever its last client
        // leaves, and a client connecting during the reset is refused.
        // A test registered for a user's screen size names it.
        const char* wanted = getenv("OSTROVA_TEST_SCREEN");
        const std::string screen = wanted != nullptr && *wanted != '\0' ? wanted : "1280x1024x24";
        pid_ = startTiedChild(
            {"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-nolisten", "tcp", "-noreset", "-screen", "0", screen},
            options, SIGTERM);
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        unlink(logPath_.c_str());
        throw;
    }
    close(pipeFds[1]);
    // The display number Xvfb writes (digits, then a newline) once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    const std::string number = readLineFrom(pipeFds[0], std::chrono::milliseconds(kStartMs)).value_or("");
    close(pipeFds[0]);
    std::string failure;
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        failure = "Xvfb did not start: ";
    } else if (!acceptsClient(":" + number, deadline)) {
        failure = "Xvfb on :" + number + " accepted no client within " + std::to_string(kStartMs / 1000) + " s: ";
    }
    if (!failure.empty()) {
        stopChild(pid_);
        const std::string log = readWhole(logPath_);
        unlink(logPath_.c_str());
        throw std::runtime_error(failure + log);
    }
    display_ = ":" + number;
    displayEnv_.emplace("DISPLAY", display_.c_str());
    runningXvfb = this;
}

Xvfb* Xvfb::running() { return runningXvfb; }

Xvfb::~Xvfb() {
    if (runningXvfb == this) runningXvfb = nullptr;
    displayEnv_.reset();
    stopChild(pid_);
    unlink(logPath_.c_str());
}

}  // namespace testkit::gui
