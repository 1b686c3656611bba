// ostrova_remote_service: the remote-signing test service as a program, for
// every test that needs it (engine, console tool, Java bridge). Prints its
// port on the first line of standard output once it serves. See README.md.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "service_double.h"

namespace {

int usage() {
    fprintf(stderr,
            "usage: ostrova_remote_service [--port N] [--dir DIR] [--user U] [--password P] [--pin K] "
            "[--fault NAME]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    testkit::remote::ServiceConfig config;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (option == "--port")
            port = atoi(value.c_str());
        else if (option == "--dir")
            config.dir = value;
        else if (option == "--user")
            config.user = value;
        else if (option == "--password")
            config.password = value;
        else if (option == "--pin")
            config.pin = value;
        else if (option == "--fault")
            config.faults.insert(value);
        else
            return usage();
    }
    try {
        testkit::remote::ServiceDouble service(config);
        service.start(port);
        printf("%d\n", service.port());
        fflush(stdout);
        service.wait();
    } catch (const std::exception& e) {
        fprintf(stderr, "ostrova_remote_service: %s\n", e.what());
        return 1;
    }
    return 0;
}
