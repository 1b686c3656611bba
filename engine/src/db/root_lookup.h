// Lookups in the trusted-root database. Each one verifies the envelope again,
// writes the per-user copy, queries it read-only and removes it: nothing is
// kept between lookups, so a replaced database counts from the next one.
#pragma once

#include <optional>
#include <string>

#include "common/ossl.h"

namespace halvard {

// The root whose row has exactly this key and name; NULL when none.
X509Ptr rootByKeyAndName(const char* key, const char* name);

// The root of the certificate's issuer (issuer key and one-line issuer name).
X509Ptr rootOfCertificate(X509* cert);

// The text of the database's version row; none when there is none.
std::optional<std::string> rootDatabaseVersion();

namespace legacy {

// The same lookups on the older settings' paths: the envelope set by
// ENGINE_setContext, its private copy beside the ENGINE_setDefaultDBPath path;
// logged in the older family. Either path unset: none, with no file touched.
X509Ptr rootByKeyAndName(const char* key, const char* name);
X509Ptr rootOfCertificate(X509* cert);

}  // namespace legacy

}  // namespace halvard
