// ostrova_hostile_peer: the hostile peer as a program of its own, for the
// benchmark's measurements of other processes. It prints "http PORT" and
// "ldap PORT" on two lines and serves until its standard input closes or it
// is stopped.
//
//   ostrova_hostile_peer dribble TEXT       the reply TEXT, a byte a second
//   ostrova_hostile_peer endless            a body without end
//   ostrova_hostile_peer body BYTES         a body of BYTES bytes
//   ostrova_hostile_peer stream BYTES       the same without a declared length
//   ostrova_hostile_peer file PATH          the file's bytes (a big CRL)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostile_peer.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s dribble TEXT | endless | body BYTES | stream BYTES | file PATH\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const char* arg = argc > 2 ? argv[2] : nullptr;
    testkit::HostilePeer peer;
    const char* type = "application/octet-stream";
    if (mode == "dribble" && arg != nullptr)
        peer.serveDribble(arg, type);
    else if (mode == "endless")
        peer.serveEndless(type);
    else if (mode == "body" && arg != nullptr)
        peer.serveBody(strtoull(arg, nullptr, 10), type);
    else if (mode == "stream" && arg != nullptr)
        peer.serveBody(strtoull(arg, nullptr, 10), type, /*declareLength=*/false);
    else if (mode == "file" && arg != nullptr)
        peer.serveFile(arg, "application/pkix-crl");
    else {
        fprintf(stderr, "%s: unknown mode %s\n", argv[0], mode.c_str());
        return 2;
    }
    printf("http %d\nldap %d\n", peer.port(), peer.ldapPort());
    fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
