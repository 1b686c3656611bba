#include "tinyproxy.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "free_port.h"

namespace testkit {

Tinyproxy::Tinyproxy(const TinyproxyOptions& options) {
    port_ = options.port != 0 ? options.port : freeTcpPort();
    std::string conf = "Port " + std::to_string(port_) + "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 30\n"
                       "MaxClients 16\n"
                       "Allow 127.0.0.1\n"
                       "LogLevel Info\n"
                       "LogFile \"" + dir_.file("tinyproxy.log") + "\"\n";
    // As root it would switch to the user named here; stay who we are.
    if (geteuid() == 0) conf += "User root\nGroup root\n";
    if (!options.user.empty()) conf += "BasicAuth " + options.user + " " + options.password + "\n";
    for (int p : options.connectPorts) conf += "ConnectPort " + std::to_string(p) + "\n";
    writeFile(dir_.file("tinyproxy.conf"), conf);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", dir_.file("tinyproxy.conf")}, dir_.file("output.txt"));
    if (!waitForTcpPort(port_)) {
        throw std::runtime_error("tinyproxy did not start: " + readFile(dir_.file("output.txt")) + log());
    }
}

Tinyproxy::~Tinyproxy() { process_.reset(); }

std::string Tinyproxy::log() const { return readFile(dir_.file("tinyproxy.log")); }

}  // namespace testkit
