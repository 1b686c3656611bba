/*
 * Sets the engine's network state, network callback and trace output for one test and puts them
 * back in the destructor; calls and answer are static, so any two live instances share one counter
 * and one answer.
 */
#include "traced_network.h"

#include "halvard.h"

namespace testkit {

std::atomic<int> TracedNetwork::calls{0};
std::atomic<int> TracedNetwork::answer{1};

int TracedNetwork::callback() {
    ++calls;
    return answer;
}

TracedNetwork::TracedNetwork(const std::string& tracePath) {
    calls = 0;
    answer = 1;
    SET_NetworkState(1);
    SET_NetworkFunction(&TracedNetwork::callback);
    TRACE_setAppender(tracePath.c_str());
    TRACE_setDebugMode(3);
}

TracedNetwork::~TracedNetwork() {
    TRACE_setDebugMode(0);
    TRACE_setAppender(nullptr);
    SET_NetworkFunction(nullptr);
    SET_NetworkState(1);
}

}  // namespace testkit
