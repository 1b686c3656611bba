// The per-user CRL cache ("crl.db"): the last CRL fetched for each pair of
// distribution point URL and one-line issuer name; and the older key-keyed
// cache, which never shares a file with it. Rows have no time of their
// own; a cached CRL serves until a check of it fails and a download replaces it.
#pragma once

#include <optional>
#include <string>

#include "common/ossl.h"
#include "db/crl_file.h"

namespace halvard {

// Creates the cache with its one table when it cannot be opened read-only.
void createCrlCacheDb(const char* path);

// The cached CRL of the pair; NULL when there is none.
X509CrlPtr cachedCrlByKeyAndName(const char* url, const char* name);

// The cached CRL for the certificate's distribution point and issuer.
X509CrlPtr cachedCrlOf(const X509* cert);
// The same, read from the row in pieces into a file of its own, the
// certificate's entry kept: what the checks use, whatever the CRL's size.
std::optional<CrlOnDisk> cachedCrlFileOf(const X509* cert);

// Stores der, the CRL exactly as it was received and judged (never a form
// re-encoded from a parsed CRL, which another reader may refuse), as the
// certificate's cached CRL, replacing the row of the same pair; 0, or -1 when
// it could not be stored. A lookup reads back exactly these bytes; a row that
// cannot be read as a CRL is dropped and counts as none.
int saveCachedCrl(const X509* cert, const std::string& der);
// The same from a file, written into the row in pieces.
int saveCachedCrl(const X509* cert, const CrlOnDisk& crl);

namespace legacy {

// The older key-keyed cache at the ENGINE_setCRLCache path (as given; no
// path: no CRL and no store, nothing opened), rows keyed by issuer key ("" for
// none) and one-line issuer name, logged in the older family. The same
// presence step, with the older table.
void createCrlCacheDb(const char* path);
X509CrlPtr cachedCrlByKeyAndName(const char* key, const char* name);
X509CrlPtr cachedCrlOf(X509* cert);
std::optional<CrlOnDisk> cachedCrlFileOf(X509* cert);
int saveCachedCrl(X509* cert, const std::string& der);
int saveCachedCrl(X509* cert, const CrlOnDisk& crl);

}  // namespace legacy

}  // namespace halvard
