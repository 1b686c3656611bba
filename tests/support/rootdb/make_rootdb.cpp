// ostrova_make_rootdb OUT.p7m VERSION [ROOT.pem ...]: writes a root database
// holding the given roots, signed by the build's test database signer.
#include <cstdio>
#include <exception>

#include "rootdb_kit.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUT.p7m VERSION [ROOT.pem ...]\n", argv[0]);
        return 2;
    }
    try {
        testkit::rootdb::Database db;
        db.version = std::string(argv[2]);
        for (int i = 3; i < argc; ++i) db.rows.push_back(testkit::rootdb::rowFor(testkit::loadCert(argv[i]).get()));
        testkit::rootdb::writeSignedRootDb(argv[1], db);
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
