// Root database kit: builds trusted-root databases (SQLite files with the
// tables `rootca` and `version`) from certificates and signs them into DER
// PKCS#7 envelopes ("root.db.p7m"), by default with the database signer the
// build made under its test anchor, which the library trusts.
//
// Failures throw std::runtime_error, like the PKI kit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pki_kit.h"

namespace testkit::rootdb {

// One row of `rootca`; a missing value is stored as SQL NULL.
struct Row {
    std::optional<std::string> key;
    std::optional<std::string> name;
    std::optional<std::string> pemcert;
};

// The row of a root: key = its subject key identifier as upper-case hex bytes
// joined by ':' (what the certificates it issues carry as authority key id),
// name = its one-line subject, pemcert = its PEM.
Row rowFor(X509* root);

// The CREATE statements of every table of the SQLite file at path, joined,
// as SQLite keeps them ("" when it cannot be read): for tests of the files
// the library makes (the root copy, the CRL caches).
std::string tableStatements(const std::string& path);
// The issuer key a certificate is looked up with (its authority key id), "" when none.
std::string issuerKey(X509* cert);

struct Database {
    std::vector<Row> rows;
    // Without a value the table holds one NULL version; versionTable false
    // leaves the table out.
    std::optional<std::string> version = std::string("2024.07.01");
    bool versionTable = true;
};

// A plain database file at path (replaced when it exists).
void writeRootDb(const std::string& path, const Database& db);
// The bytes of such a file.
std::string rootDbBytes(const Database& db);

// DER PKCS#7 signed data with content attached, signed by signer; extra
// certificates (intermediates) go into the envelope as well.
std::string signEnvelope(const std::string& content, const Credential& signer,
                         const std::vector<const Credential*>& extra = {});

// The build's test anchor and database signer (cmake/RootDbAnchor.cmake).
// A build with a real anchor has none: tests that need them skip.
bool testAnchorAvailable();
Credential testAnchor();
Credential testSigner();

// db signed by the build's test signer, written to p7mPath.
void writeSignedRootDb(const std::string& p7mPath, const Database& db);
// db signed by someone else.
void writeSignedRootDb(const std::string& p7mPath, const Database& db, const Credential& signer,
                       const std::vector<const Credential*>& extra = {});

}  // namespace testkit::rootdb
