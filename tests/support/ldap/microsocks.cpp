#include "microsocks.h"

#include <stdexcept>
#include <vector>

#include "free_port.h"

namespace testkit {

Microsocks::Microsocks(const MicrosocksOptions& options) {
    // microsocks takes no port 0: try a few free ports in case one is taken
    // between the look-up and the start.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = freeTcpPort();
        std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)};
        if (!options.user.empty()) argv.insert(argv.end(), {"-u", options.user, "-P", options.password});
        auto process = std::make_unique<ChildProcess>(argv);
        if (waitForTcpPort(port_) && process->running()) process_ = std::move(process);
    }
    if (!process_) throw std::runtime_error("microsocks did not start");
}

Microsocks::~Microsocks() { stop(); }

void Microsocks::stop() { process_.reset(); }

}  // namespace testkit
