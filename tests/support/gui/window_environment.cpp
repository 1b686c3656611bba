#include "window_environment.h"

#include <sys/stat.h>

#include <ctime>
#include <stdexcept>

namespace testkit::gui {
namespace {

WindowEnvironment* currentEnvironment = nullptr;

}  // namespace

WindowEnvironment& windowEnvironment() {
    if (currentEnvironment == nullptr) throw std::logic_error("no window test environment in this process");
    return *currentEnvironment;
}

WindowEnvironment::WindowEnvironment() {
    const std::string homeDir = home();
    if (mkdir(homeDir.c_str(), 0700) != 0) throw std::runtime_error("cannot make the test home");
    // fonts-wine keeps Tahoma in a folder of its own that the system
    // configuration does not scan.
    const std::string fonts = dir_.file("fonts.conf");
    writeFile(fonts,
              "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
              "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
              "  <dir>/usr/share/wine/fonts</dir>\n</fontconfig>\n");
    const std::pair<const char*, const char*> set[] = {
        {"NO_AT_BRIDGE", "1"},
        {"LANG", "C.UTF-8"},
        {"TZ", kTestTimeZone},
        {"HOME", homeDir.c_str()},
        {"USERPROFILE", homeDir.c_str()},
        {"GDK_BACKEND", "x11"},
        {"GSETTINGS_BACKEND", "memory"},  // GTK's choosers keep no settings, need no dconf
        {"FONTCONFIG_FILE", fonts.c_str()},
    };
    // LANG decides only when no LC_ variable overrides it; the XDG folders
    // would otherwise lead GTK out of the private home.
    const char* const unset[] = {"LC_ALL",         "LC_CTYPE",       "LC_MESSAGES",     "LC_TIME",
                                 "LC_NUMERIC",     "LC_COLLATE",     "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_CACHE_HOME", "XDG_STATE_HOME", "WAYLAND_DISPLAY"};
    for (const auto& [name, value] : set) vars_.push_back(std::make_unique<ScopedEnv>(name, value));
    for (const char* name : unset) vars_.push_back(std::make_unique<ScopedEnv>(name, nullptr));
    tzset();
    currentEnvironment = this;
}

WindowEnvironment::~WindowEnvironment() {
    if (currentEnvironment == this) currentEnvironment = nullptr;
    vars_.clear();
    tzset();
}

}  // namespace testkit::gui
