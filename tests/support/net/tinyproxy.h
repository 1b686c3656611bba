// tinyproxy as the HTTP proxy of a test, on 127.0.0.1 with a configuration
// of its own in a private folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace testkit {

struct TinyproxyOptions {
    int port = 0;                   // 0: a free port
    std::string user, password;     // set: BasicAuth, 407 without them
    std::vector<int> connectPorts;  // CONNECT allowed only to these (empty: any)
};

class Tinyproxy {
public:
    explicit Tinyproxy(const TinyproxyOptions& options = {});
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    // tinyproxy's own log (requests, CONNECT lines, refusals).
    std::string log() const;
    // A CONNECT request reached it (its log also names CONNECT at start-up).
    bool sawConnect() const;

private:
    // Started and serving on port_; false when it ended first.
    bool serving();

    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testkit
