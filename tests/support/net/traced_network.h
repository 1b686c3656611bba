// The engine's network state for one test: network on, a counting failure
// callback with a chosen answer, the trace at its most detailed level into
// a file (closed when the object goes). Everything goes back to the
// defaults then.
#pragma once

#include <atomic>
#include <string>

namespace testkit {

class TracedNetwork {
public:
    explicit TracedNetwork(const std::string& tracePath);
    ~TracedNetwork();
    TracedNetwork(const TracedNetwork&) = delete;
    TracedNetwork& operator=(const TracedNetwork&) = delete;

    // The failure callback's calls since the object was made, and its answer.
    static std::atomic<int> calls;
    static std::atomic<int> answer;

private:
    static int callback();
};

}  // namespace testkit
