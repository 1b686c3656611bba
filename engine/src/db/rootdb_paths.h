// The three files of the trusted-root database and the CRL cache. The engine
// start fixes them; they stay until the process ends (the engine stop leaves
// them), and until the first start there are none, so every lookup finds nothing.
#pragma once

#include <string>

namespace halvard::rootdb {

struct Paths {
    std::string signedRootDb;  // "<root>/db/root.db.p7m"
    std::string userCopy;      // "<user folder>/.Ostrova/root.db"
    std::string crlCache;      // "<user folder>/.Ostrova/crl.db"
};

void setPaths(const Paths& paths);
// NULL before the first engine start.
const Paths* paths();

}  // namespace halvard::rootdb
