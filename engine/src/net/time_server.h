// Where the network time comes from: one configured SNTP server. The library
// default can be replaced for a process by the environment variable
// OSTROVA_TIME_SERVER ("host", "host:port" or "[v6-address]:port"), which the
// test run points at a loopback responder.
#pragma once

#include <string>

namespace halvard::net {

inline constexpr const char* kDefaultTimeServer = "pool.ntp.org";
inline constexpr const char* kDefaultTimePort = "123";
inline constexpr const char* kTimeServerVariable = "OSTROVA_TIME_SERVER";
inline constexpr size_t kTimeServerMaxLength = 256;
inline constexpr int kTimeReceiveTimeoutMs = 1000;

struct TimeServer {
    std::string host;
    std::string port;
};

// The server to ask now; false when the override cannot be read (then no
// server is asked at all).
bool configuredTimeServer(TimeServer* out);

}  // namespace halvard::net
