// ostrova_hostile_fetch: one transfer through the library's gate with the
// limits of a kind, for the benchmark's peak memory of each hostile reply.
// Prints the gate's result, the bytes kept, the seconds taken and the
// process's peak resident memory since it started (VmHWM: unlike the peak
// that wait4 reports, it does not carry the peak of the process that
// started this one).
//
//   ostrova_hostile_fetch ocsp|timestamp|soap|crl|query|download URL
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "net/gate.h"

namespace {

bool kindOf(const char* name, halvard::net::TransferKind* kind) {
    using halvard::net::TransferKind;
    const struct {
        const char* name;
        TransferKind kind;
    } kinds[] = {{"ocsp", TransferKind::ocsp},       {"timestamp", TransferKind::timeStamp},
                 {"soap", TransferKind::soap},       {"crl", TransferKind::crl},
                 {"query", TransferKind::gateQuery}, {"download", TransferKind::gateDownload}};
    for (const auto& k : kinds)
        if (strcmp(k.name, name) == 0) {
            *kind = k.kind;
            return true;
        }
    return false;
}

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    halvard::net::FetchRequest request;
    if (argc != 3 || !kindOf(argv[1], &request.kind)) {
        fprintf(stderr, "usage: %s ocsp|timestamp|soap|crl|query|download URL\n", argv[0]);
        return 2;
    }
    request.url = argv[2];
    const auto start = std::chrono::steady_clock::now();
    halvard::net::FetchBuffer reply;
    const int result = halvard::net::gate(request, false, &reply);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("result %d bytes %zu seconds %.1f peak-kib %ld\n", result, reply.size(), took.count(), peakKiB());
    return 0;
}
