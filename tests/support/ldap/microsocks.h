// microsocks as the SOCKS5 proxy of a test, on 127.0.0.1, with or without a
// user name and password.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace testkit {

struct MicrosocksOptions {
    std::string user, password;  // set: only that user may connect
};

class Microsocks {
public:
    explicit Microsocks(const MicrosocksOptions& options = {});
    ~Microsocks();
    Microsocks(const Microsocks&) = delete;
    Microsocks& operator=(const Microsocks&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    void stop();

private:
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testkit
