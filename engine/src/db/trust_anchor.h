// The one certificate the signed root database must chain to. It is a build
// input (cmake/RootDbAnchor.cmake) and serves nothing else.
#pragma once

#include "common/ossl.h"

namespace halvard::rootdb {

// A fresh copy of the built-in certificate; NULL when its text does not parse.
X509Ptr loadTrustAnchor();

}  // namespace halvard::rootdb
