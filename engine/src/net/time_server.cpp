// The time-server setting and its environment override.
#include "net/time_server.h"

#include <cstdlib>

#include "platform/environment.h"

namespace halvard::net {

namespace {

// Only one to five digits are accepted, so strtol never sees a sign or spaces. The range check
// then rejects values such as "0" and "99999".
bool validPort(const std::string& port) {
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    const long value = strtol(port.c_str(), nullptr, 10);
    return value >= 1 && value <= 65535;
}

}  // namespace

bool configuredTimeServer(TimeServer* out) {
    const std::string text = platform::environmentValue(kTimeServerVariable);
    if (text.empty()) {
        *out = {kDefaultTimeServer, kDefaultTimePort};
        return true;
    }
    std::string host;
    std::string port = kDefaultTimePort;
    // The bracketed form is for IPv6: "[::1]:1230" gives host "::1" and port "1230", "[::1]" keeps
    // the default port, and any character after ']' other than ':' is rejected.
    if (text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return false;
            port = text.substr(close + 2);
        }
    } else {
        // Otherwise the text splits at the first colon, so an unbracketed "::1" gives an empty
        // host and fails.
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        if (colon != std::string::npos) port = text.substr(colon + 1);
    }
    // An empty port, as in "host:", fails validPort instead of falling back to the default port.
    if (host.empty() || host.size() > kTimeServerMaxLength || !validPort(port)) return false;
    *out = {host, port};
    return true;
}

}  // namespace halvard::net
