// Building and signing trusted-root databases for tests.
#include "rootdb_kit.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/sqlite.h"

namespace testkit::rootdb {
namespace {

using halvard::BioPtr;
using halvard::PKCS7Ptr;

using Db = halvard::SqliteDb;
using Stmt = halvard::SqliteStmt;

[[noreturn]] void fail(const std::string& what) {
    // Clears OpenSSL's error queue, so errors left by the failing call do not show up in later,
    // unrelated checks.
    ERR_clear_error();
    throw std::runtime_error("rootdb kit: " + what);
}

// Writes upper-case hex pairs joined by colons; for example, bytes 0x0A 0xFF give "0A:FF". A null
// id, as for a certificate without the key identifier extension, gives "".
std::string hexBytes(const ASN1_OCTET_STRING* id) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    if (id == nullptr) return text;
    const unsigned char* bytes = ASN1_STRING_get0_data(id);
    for (int i = 0; i < ASN1_STRING_length(id); ++i) {
        if (i > 0) text += ':';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(std::string("sql: ") + sqlite3_errmsg(db));
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(std::string("sql: ") + sqlite3_errmsg(db));
    return Stmt(stmt);
}

// An absent value binds SQL NULL. SQLITE_TRANSIENT makes SQLite copy the text, so the string need
// not outlive the step.
void bind(sqlite3_stmt* stmt, int index, const std::optional<std::string>& value) {
    if (value)
        sqlite3_bind_text(stmt, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(stmt, index);
}

// Throws when the build has no test directory, before any file is opened.
std::string testFile(const char* name) {
    if (!testAnchorAvailable()) fail("this build has no test anchor (OSTROVA_ROOTDB_ANCHOR is set)");
    return std::string(OSTROVA_ROOTDB_TEST_DIR) + "/" + name;
}

}  // namespace

// Returns the authority key identifier in the same hex form, or "" when the certificate has none.
std::string issuerKey(X509* cert) { return hexBytes(X509_get0_authority_key_id(cert)); }

// Builds a row keyed by the subject key identifier in hex, with the one-line subject truncated to
// fit the 1000-byte buffer and the certificate as PEM text.
Row rowFor(X509* root) {
    char name[1000] = "";
    X509_NAME_oneline(X509_get_subject_name(root), name, sizeof name);
    halvard::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), root) != 1) fail("PEM_write_bio_X509");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return Row{hexBytes(X509_get0_subject_key_id(root)), std::string(name),
               std::string(data, static_cast<size_t>(size))};
}

std::string rootDbBytes(const Database& database) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open(":memory:", &raw);
    // The handle is wrapped before rc is checked, because sqlite3_open can return a handle even on
    // failure and that handle must still be closed.
    Db db(raw);
    if (rc != SQLITE_OK) fail("sqlite3_open");
    exec(db.get(), "CREATE TABLE rootca (key text, name text, pemcert text)");
    {
        Stmt insert = prepare(db.get(), "INSERT INTO rootca VALUES (?, ?, ?)");
        for (const Row& row : database.rows) {
            bind(insert.get(), 1, row.key);
            bind(insert.get(), 2, row.name);
            bind(insert.get(), 3, row.pemcert);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) fail("insert rootca");
            // Resetting lets the statement run again for the next row. Every column is rebound
            // each time, so no value carries over from the previous row.
            sqlite3_reset(insert.get());
        }
    }
    // Without versionTable the database has no version table at all, not an empty one.
    if (database.versionTable) {
        exec(db.get(), "CREATE TABLE version (version text)");
        Stmt insert = prepare(db.get(), "INSERT INTO version VALUES (?)");
        bind(insert.get(), 1, database.version);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) fail("insert version");
    }
    sqlite3_int64 size = 0;
    // Serializes the in-memory database into a SQLite file image. With flags 0, SQLite returns a
    // fresh allocation, which bytes owns.
    halvard::SqliteBytesPtr bytes(sqlite3_serialize(db.get(), "main", &size, 0));
    if (!bytes) fail("sqlite3_serialize");
    return std::string(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(size));
}

// Writes the database unsigned, unlike writeSignedRootDb.
void writeRootDb(const std::string& path, const Database& db) {
    std::string bytes = rootDbBytes(db);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) fail("cannot write " + path);
}

std::string signEnvelope(const std::string& content, const Credential& signer,
                         const std::vector<const Credential*>& extra) {
    halvard::BorrowedCertStackPtr chain(sk_X509_new_null());
    if (!chain) fail("sk_X509_new_null");
    for (const Credential* c : extra) sk_X509_push(chain.get(), c->cert());
    halvard::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // PKCS7_BINARY keeps the bytes unchanged, and without PKCS7_DETACHED the database is embedded
    // in the envelope. The extra certificates travel with the signer's.
    halvard::PKCS7Ptr p7(PKCS7_sign(signer.cert(), signer.key(), chain.get(), in.get(), PKCS7_BINARY));
    if (!p7) fail("PKCS7_sign");
    // i2d_PKCS7 is called twice, once for the length and once to write; the second call advances
    // cursor past the written bytes.
    int size = i2d_PKCS7(p7.get(), nullptr);
    if (size <= 0) fail("i2d_PKCS7");
    std::string der(static_cast<size_t>(size), '\0');
    unsigned char* cursor = reinterpret_cast<unsigned char*>(der.data());
    i2d_PKCS7(p7.get(), &cursor);
    return der;
}

// An empty OSTROVA_ROOTDB_TEST_DIR means the build has no test anchor.
bool testAnchorAvailable() { return std::string(OSTROVA_ROOTDB_TEST_DIR).size() > 0; }

Credential testAnchor() { return Credential(loadCert(testFile("anchor.pem")), loadKey(testFile("anchor.key"))); }

Credential testSigner() { return Credential(loadCert(testFile("signer.pem")), loadKey(testFile("signer.key"))); }

// Signs with the build's test database signer.
void writeSignedRootDb(const std::string& p7mPath, const Database& db) { writeSignedRootDb(p7mPath, db, testSigner()); }

void writeSignedRootDb(const std::string& p7mPath, const Database& db, const Credential& signer,
                       const std::vector<const Credential*>& extra) {
    std::string der = signEnvelope(rootDbBytes(db), signer, extra);
    std::ofstream out(p7mPath, std::ios::binary | std::ios::trunc);
    out << der;
    if (!out) fail("cannot write " + p7mPath);
}

// Concatenates the CREATE statements of every table with no separator between them. A file that
// cannot be opened or queried gives "".
std::string tableStatements(const std::string& path) {
    std::string out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select sql from sqlite_master where type = 'table'", -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

}  // namespace testkit::rootdb
