// ostrova_test_update_server: the update server's double as a program, on
// 127.0.0.1 only, serving the files of a folder by their paths. It prints the
// port it listens on as one line, then serves until SIGTERM or SIGINT.
#include <signal.h>

#include <iostream>
#include <string>

#include "update_server.h"

int main(int argc, char** argv) {
    std::string folder, user, password;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--root")
            folder = argv[i + 1];
        else if (name == "--user")
            user = argv[i + 1];
        else if (name == "--password")
            password = argv[i + 1];
    }
    if (folder.empty() || argc % 2 == 0) {
        std::cerr << "usage: ostrova_test_update_server --root DIR [--user NAME --password TEXT]\n";
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    testkit::update::UpdateServer server(user, password);
    server.serveFolder(folder);
    std::cout << server.port() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
