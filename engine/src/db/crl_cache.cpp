// CRL caches: presence, lookup and store, all with bound parameters. The
// per-user cache ("crl.db") keys its rows by distribution point URL, the
// older key-keyed cache (ENGINE_setCRLCache) by issuer key; both by the
// one-line issuer name too. Their tables differ in the first column, and
// every statement names it, so a cache never reads or writes a file that
// holds the other's table.
#include "db/crl_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/sqlite.h"
#include "core/engine_state.h"
#include "core/legacy_settings.h"
#include "db/crl_file.h"
#include "db/distribution_point.h"
#include "db/issuer_key.h"
#include "halvard.h"
#include "log/log.h"
#include "platform/posix/posix_file.h"

namespace halvard {
namespace {

// What tells the two caches apart. The tables are what stored files have.
struct CacheKind {
    // The log family of all of a cache's messages: trace for the URL cache, engine for the key
    // cache.
    log::Family family;
    const char* createTable;
    const char* select;
    const char* remove;
    const char* insert;
    // kKeyCache leaves all three labels NULL, and they are handed to the log calls as they are.
    const char* lookupLabel;
    const char* storeLabel;
    const char* byCertLabel;
    // Chooses in certKey between the issuer key text and the distribution point URL.
    bool keyedByIssuerKey;  // else by distribution point URL
};

// The first column is url. Every statement names it, so against a file holding the key cache's
// table each statement fails to prepare.
const CacheKind kUrlCache = {
    log::Family::trace,
    "CREATE TABLE crl (url varchar(1000),name text,pemcrl text,PRIMARY KEY(url,name))",
    "select rowid from crl where url = ? and name = ?",
    "delete from crl where url = ? and name = ?",
    "insert into crl (url,name,pemcrl) values(?,?,?)",
    "ROOTDB_db_crlByUrlAndName",
    "ROOTDB_db_saveCrlByCert",
    "ROOTDB_db_crlByCert",
    false,
};

// The first column is key, so these statements fail on a URL cache file.
const CacheKind kKeyCache = {
    log::Family::engine,
    "create table crl (key varchar(100),name text,pemcrl text,PRIMARY KEY(key,name))",
    "select rowid from crl where key = ? and name = ?",
    "delete from crl where key = ? and name = ?",
    "insert into crl (key,name,pemcrl) values(?,?,?)",
    nullptr,
    nullptr,
    nullptr,
    true,
};

// The row's primary key pair: URL or issuer key, with the one-line issuer name.
struct CertKey {
    std::string key;  // URL or issuer key
    std::string name;
};

// Gives none for a NULL certificate or a missing URL. The issuer key is always set, even when
// empty, so the key cache gets a pair for any certificate. The name is read and logged before the
// key is tested.
std::optional<CertKey> certKey(const CacheKind& kind, X509* cert, const char* label, const char* prefix) {
    if (cert == nullptr) return std::nullopt;
    const log::Family f = kind.family;
    log::debug(f, label, "%sEtratto nome emittente", prefix);
    std::optional<std::string> key;
    if (kind.keyedByIssuerKey) {
        key = rootdb::issuerKeyText(cert);
        if (key->empty())
            log::debug(f, label, "%sNessuna Key trovata per L'issuer...", prefix);
        else
            log::debug(f, label, "%sTrovata chiave %s", prefix, key->c_str());
    } else {
        key = rootdb::crlDistributionPointUrl(cert);
    }
    std::string name = rootdb::issuerOneLineName(cert);
    log::debug(f, label, "%sNome Certificato :%s", prefix, name.c_str());
    if (!key) return std::nullopt;
    return CertKey{*key, name};
}

// A text logged whole only while it is small; a CRL may be hundreds of
// megabytes.
constexpr uint64_t kLoggedPemCap = 64 * 1024;

// The explicit size binds exactly the string's bytes. SQLITE_TRANSIENT makes SQLite copy them, so
// the CertKey may go before the step runs.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A row's value copied into a new file in pieces (never whole in memory);
// none for a NULL value or a failed read.
std::optional<CrlFile> rowValue(sqlite3* db, sqlite3_int64 rowid) {
    // On a failed open SQLite leaves the handle NULL, and closing a NULL blob does nothing.
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "crl", "pemcrl", rowid, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return std::nullopt;
    }
    CrlFile file = CrlFile::make();
    const int size = sqlite3_blob_bytes(blob);
    std::vector<char> piece(64 * 1024);
    // When the file could not be made, the loop ends before any read.
    bool ok = file.made();
    // Reads in 64 KiB pieces. For example, a 150,000-byte value is copied as 65,536, 65,536 and
    // 18,928 bytes.
    for (int offset = 0; ok && offset < size;) {
        const int n = std::min(size - offset, static_cast<int>(piece.size()));
        ok = sqlite3_blob_read(blob, piece.data(), n, offset) == SQLITE_OK &&
             platform::writeAll(file.fd(), piece.data(), static_cast<size_t>(n));
        offset += n;
    }
    sqlite3_blob_close(blob);
    if (!ok) return std::nullopt;
    return file;
}

// A value over 64 KiB is logged only as its size. A short read logs an empty text.
std::string loggedText(int fd, uint64_t size) {
    if (size > kLoggedPemCap) return "[" + std::to_string(size) + " byte]";
    std::string text(static_cast<size_t>(size), '\0');
    if (platform::preadRetrying(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) text.clear();
    return text;
}

// Opens its own read-write connection, because the lookup's connection is read-only. Any failure
// to open or prepare leaves the row in place, and the step's result is not checked.
void dropRow(const CacheKind& kind, const char* path, const char* key, const char* name) {
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
    if (rc != SQLITE_OK) return;
    SqliteStmt remove = prepareSqlite(db.get(), kind.remove, &rc);
    if (!remove) return;
    sqlite3_bind_text(remove.get(), 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(remove.get(), 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_step(remove.get());
}

void createCache(const CacheKind& kind, const char* path) {
    if (path == nullptr) return;
    int rc = SQLITE_OK;
    // A read-only open succeeds only for an existing file, so an existing file is left as it is,
    // whatever table it holds. Only a missing file gets this cache's table.
    if (SqliteDb existing = openSqlite(path, SQLITE_OPEN_READONLY, &rc); rc == SQLITE_OK) return;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    // Whatever the statement answers, the lookups and stores find out themselves.
    if (rc == SQLITE_OK) sqlite3_exec(db.get(), kind.createTable, nullptr, nullptr, nullptr);
}

// serial goes on to readStoredCrl, which keeps that certificate's revoked entry. The exports that
// look up by key and name pass NULL.
std::optional<CrlOnDisk> lookUp(const CacheKind& kind, const char* path, const char* key, const char* name,
                                const ASN1_INTEGER* serial) {
    const log::Family f = kind.family;
    const char* label = kind.lookupLabel;
    if (path == nullptr || key == nullptr || name == nullptr) return std::nullopt;
    // The presence step comes first, so a lookup on a missing file creates an empty cache and then
    // finds no row.
    createCache(kind, path);
    int rc = SQLITE_OK;
    // Read-only. Dropping an unreadable row needs a separate read-write connection, opened in
    // dropRow.
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        log::debug(f, label, "Errore apertura db root");
        return std::nullopt;
    }
    log::info(f, label, "ENGINE_db_crlByKeyAndName():Eseguo la query per cercare la crl");
    SqliteStmt stmt = prepareSqlite(db.get(), kind.select, &rc);
    log::info(f, label, "ENGINE_db_crlByKeyAndName():Query preparata..");
    std::optional<CrlFile> pem;
    if (stmt) {
        sqlite3_bind_text(stmt.get(), 1, key, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt.get(), 2, name, -1, SQLITE_TRANSIENT);
        log::debug(f, label, "ENGINE_db_crlByKeyAndName():Prima OK");
        // Only the first matching row is read; the primary key allows just one per pair.
        if (sqlite3_step(stmt.get()) == SQLITE_ROW) pem = rowValue(db.get(), sqlite3_column_int64(stmt.get(), 0));
    }
    // A NULL pemcrl counts as no row.
    if (!pem) {
        log::debug(f, label, "ENGINE_db_crlByKeyAndName():Crl non trovata");
        return std::nullopt;
    }
    log::info(f, label, "ENGINE_db_crlByKeyAndName():Trovata Crl...");
    log::debug(f, label, "ENGINE_db_crlByKeyAndName():Trovato PEM %s", loggedText(pem->fd(), pem->size()).c_str());
    // readStoredCrl takes the file. A row whose text does not begin with the PEM marker, or that
    // is not exactly one CRL, gives none.
    std::optional<CrlOnDisk> crl = readStoredCrl(std::move(*pem), serial);
    if (!crl) {
        // Unreadable: gone, so the next online check downloads it anew.
        stmt.reset();
        // The statement and connection are released before dropRow opens a writing connection, so
        // this connection's open read cannot hold up the delete.
        db.reset();
        dropRow(kind, path, key, name);
    }
    return crl;
}

// Logs under the byCert label, with a prefix that marks lookups reached from a certificate.
std::optional<CrlOnDisk> lookUpFor(const CacheKind& kind, const char* path, X509* cert) {
    std::optional<CertKey> key = certKey(kind, cert, kind.byCertLabel, "ENGINE_db_crlByCert():");
    if (!key) return std::nullopt;
    return lookUp(kind, path, key->key.c_str(), key->name.c_str(), X509_get0_serialNumber(cert));
}

// The PEM text goes into the row in pieces: a zero blob of its length is
// inserted, then written through SQLite's incremental I/O. A row left
// half-written by a sudden end does not read as a CRL and is dropped by the
// next lookup.
int store(const CacheKind& kind, const char* path, X509* cert, const CrlOnDisk& crl) {
    const log::Family f = kind.family;
    const char* label = kind.storeLabel;
    // With no cache path or an empty CRL, -1 is returned before the file is touched.
    if (path == nullptr || crl.derSize == 0) return -1;
    createCache(kind, path);
    std::optional<CertKey> key = certKey(kind, cert, label, "ENGINE_db_saveCrlByCert():");
    if (!key) return -1;
    // The row's length is fixed before writing, because a zero blob of exactly this size is
    // inserted and then filled. pemSizeOf must match what writePem produces, and the offset check
    // below confirms it.
    const uint64_t pemSize = pemSizeOf(crl.derSize);
    // SQLite blob sizes and offsets are int, hence the bound.
    if (pemSize > static_cast<uint64_t>(INT32_MAX)) return -1;
    // Logs one line per PEM line of up to 65 characters. For example, a pemSize of 150 logs 65, 65
    // and 20.
    for (uint64_t left = pemSize; left > 0; left -= std::min<uint64_t>(left, 65))
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Byte letti: %d",
                   static_cast<int>(std::min<uint64_t>(left, 65)));
    // A small PEM is built in memory only to be logged.
    if (pemSize <= kLoggedPemCap) {
        std::string pem;
        writePem(crl, [&](const char* bytes, size_t n) {
            pem.append(bytes, n);
            return true;
        });
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Creato PEM :%s", pem.c_str());
    } else {
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Creato PEM :[%llu byte]",
                   static_cast<unsigned long long>(pemSize));
    }

    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
    {
        // The pair's old row is deleted first, so the insert does not collide on the primary key.
        // The delete's result is only logged, and the insert's rc replaces it.
        SqliteStmt remove = prepareSqlite(db.get(), kind.remove, &rc);
        if (remove) {
            bindText(remove.get(), 1, key->key);
            bindText(remove.get(), 2, key->name);
            rc = sqlite3_step(remove.get());
        }
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Ritorno delete vecchia crl %d", rc);
    }
    log::info(f, label, "ENGINE_db_saveCrlByCert():Eseguo la query per inserire la crl");
    SqliteStmt insert = prepareSqlite(db.get(), kind.insert, &rc);
    log::info(f, label, "ENGINE_db_saveCrlByCert():Query preparata..");
    if (insert) {
        bindText(insert.get(), 1, key->key);
        bindText(insert.get(), 2, key->name);
        // Binds a zero-filled value of the PEM's length, which is then written in place through
        // the blob handle.
        sqlite3_bind_zeroblob64(insert.get(), 3, pemSize);
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Prima OK");
        rc = sqlite3_step(insert.get());
    }
    if (rc == SQLITE_DONE) {
        // The rowid of the insert just done on this connection. The blob is opened on it for
        // writing (flag 1).
        const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db.get());
        sqlite3_blob* blob = nullptr;
        bool written = sqlite3_blob_open(db.get(), "main", "crl", "pemcrl", rowid, 1, &blob) == SQLITE_OK;
        int offset = 0;
        written = written && writePem(crl, [&](const char* bytes, size_t n) {
                      if (sqlite3_blob_write(blob, bytes, static_cast<int>(n), offset) != SQLITE_OK) return false;
                      offset += static_cast<int>(n);
                      return true;
                  });
        // A write that stopped short or a failed close counts as not written. For example, a
        // writePem that produced fewer than pemSize bytes leaves offset short.
        if (sqlite3_blob_close(blob) != SQLITE_OK || static_cast<uint64_t>(offset) != pemSize) written = false;
        if (!written) {
            rc = SQLITE_IOERR;
            insert.reset();
            // The insert statement is released before dropRow deletes the incomplete row on its
            // own connection. SQLITE_IOERR then makes the store return -1.
            dropRow(kind, path, key->key.c_str(), key->name.c_str());
        }
    }
    if (rc != SQLITE_DONE) {
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Ritorno Errore %d", rc);
        return -1;
    }
    log::debug(f, label, "ENGINE_db_saveCrlByCert(): Ritorno Inserimento %d", rc);
    return 0;
}

// der as a CRL on disk, for the callers that hold it in memory.
std::optional<CrlOnDisk> onDisk(const std::string& der) {
    // The DER goes into a temporary file so that in-memory CRLs pass through the same walk as
    // downloaded ones. An empty text gives none.
    CrlFile file = CrlFile::make();
    if (der.empty() || !file.made() || !platform::writeAll(file.fd(), der.data(), der.size())) return std::nullopt;
    return readDerCrl(std::move(file), nullptr);
}

// UINT64_MAX sets no size cap: the whole CRL is read into memory for callers that want an
// X509_CRL.
X509CrlPtr inMemory(const std::optional<CrlOnDisk>& crl) { return crl ? wholeCrl(*crl, UINT64_MAX) : nullptr; }

}  // namespace

void createCrlCacheDb(const char* path) { createCache(kUrlCache, path); }

X509CrlPtr cachedCrlByKeyAndName(const char* url, const char* name) {
    // The path comes from the engine state. It is NULL before the first successful start, and
    // lookUp then returns none without opening anything.
    return inMemory(lookUp(kUrlCache, engine::crlCachePath(), url, name, nullptr));
}

// Nothing here writes to the certificate; the key helpers only lack const.
X509CrlPtr cachedCrlOf(const X509* cert) { return inMemory(cachedCrlFileOf(cert)); }

std::optional<CrlOnDisk> cachedCrlFileOf(const X509* cert) {
    return lookUpFor(kUrlCache, engine::crlCachePath(), const_cast<X509*>(cert));
}

int saveCachedCrl(const X509* cert, const std::string& der) {
    std::optional<CrlOnDisk> crl = onDisk(der);
    // When the DER cannot be written to a file, -1 comes back without the cache being opened.
    return crl ? saveCachedCrl(cert, *crl) : -1;
}

int saveCachedCrl(const X509* cert, const CrlOnDisk& crl) {
    return store(kUrlCache, engine::crlCachePath(), const_cast<X509*>(cert), crl);
}

namespace legacy {

void createCrlCacheDb(const char* path) { createCache(kKeyCache, path); }

X509CrlPtr cachedCrlByKeyAndName(const char* key, const char* name) {
    // The path is the one the older settings hold. While it is unset, lookUp returns none.
    return inMemory(lookUp(kKeyCache, legacy::crlCachePath(), key, name, nullptr));
}

X509CrlPtr cachedCrlOf(X509* cert) { return inMemory(cachedCrlFileOf(cert)); }

std::optional<CrlOnDisk> cachedCrlFileOf(X509* cert) { return lookUpFor(kKeyCache, legacy::crlCachePath(), cert); }

int saveCachedCrl(X509* cert, const std::string& der) {
    std::optional<CrlOnDisk> crl = onDisk(der);
    return crl ? saveCachedCrl(cert, *crl) : -1;
}

// Stores through the older path; while it is unset, store returns -1.
int saveCachedCrl(X509* cert, const CrlOnDisk& crl) { return store(kKeyCache, legacy::crlCachePath(), cert, crl); }

}  // namespace legacy
}  // namespace halvard
