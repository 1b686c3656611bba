// CRL caches: presence, lookup and store, all with bound parameters. The
// per-user cache ("crl.db") keys its rows by distribution point URL, the
// older key-keyed cache (ENGINE_setCRLCache) by issuer key; both by the
// one-line issuer name too. Their tables differ in the first column, and
// every statement names it, so a cache never reads or writes a file that
// holds the other's table.
#include "db/crl_cache.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstring>

#include <optional>
#include <string>

#include "common/sqlite.h"
#include "core/engine_state.h"
#include "core/legacy_settings.h"
#include "db/distribution_point.h"
#include "db/issuer_key.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard {
namespace {

// What tells the two caches apart. The tables are what stored files have.
struct CacheKind {
    log::Family family;
    const char* createTable;
    const char* select;
    const char* remove;
    const char* insert;
    const char* lookupLabel;
    const char* storeLabel;
    const char* byCertLabel;
    bool keyedByIssuerKey;  // else by distribution point URL
};

const CacheKind kUrlCache = {
    log::Family::trace,
    "CREATE TABLE crl (url varchar(1000),name text,pemcrl text,PRIMARY KEY(url,name))",
    "select pemcrl from crl where url = ? and name = ?",
    "delete from crl where url = ? and name = ?",
    "insert into crl (url,name,pemcrl) values(?,?,?)",
    "ROOTDB_db_crlByUrlAndName",
    "ROOTDB_db_saveCrlByCert",
    "ROOTDB_db_crlByCert",
    false,
};

const CacheKind kKeyCache = {
    log::Family::engine,
    "create table crl (key varchar(100),name text,pemcrl text,PRIMARY KEY(key,name))",
    "select pemcrl from crl where key = ? and name = ?",
    "delete from crl where key = ? and name = ?",
    "insert into crl (key,name,pemcrl) values(?,?,?)",
    nullptr,
    nullptr,
    nullptr,
    true,
};

struct CertKey {
    std::string key;  // URL or issuer key
    std::string name;
};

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

constexpr char kPemName[] = "X509 CRL";

// The received DER as PEM text, read back in the pieces the log shows.
std::optional<std::string> crlPem(const CacheKind& kind, const std::string& der, const char* label) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || der.empty() || der.size() > static_cast<size_t>(INT32_MAX) ||
        PEM_write_bio(bio.get(), kPemName, "", reinterpret_cast<const unsigned char*>(der.data()),
                      static_cast<long>(der.size())) <= 0)
        return std::nullopt;
    std::string pem;
    char piece[65];
    int got = 0;
    try {
        while ((got = BIO_read(bio.get(), piece, sizeof piece)) > 0) {
            log::debug(kind.family, label, "ENGINE_db_saveCrlByCert():Byte letti: %d", got);
            pem.append(piece, static_cast<size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        log::debug(kind.family, label, "ENGINE_db_saveCrlByCert():Errore in allocazione della memoria");
        return std::nullopt;
    }
    return pem;
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Exactly the DER the row's PEM carries, parsed; none when it is no CRL.
X509CrlPtr crlOfRow(const unsigned char* pem, int size) {
    BioPtr bio(BIO_new_mem_buf(pem, size));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long length = 0;
    if (!bio || PEM_read_bio(bio.get(), &name, &header, &der, &length) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    X509CrlPtr crl;
    if (std::strcmp(name, kPemName) == 0) {
        const unsigned char* cursor = der;
        crl.reset(d2i_X509_CRL(nullptr, &cursor, length));
        // Trailing bytes are not what was stored.
        if (crl && cursor != der + length) crl.reset();
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(der);
    ERR_clear_error();
    return crl;
}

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
    if (SqliteDb existing = openSqlite(path, SQLITE_OPEN_READONLY, &rc); rc == SQLITE_OK) return;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    // Whatever the statement answers, the lookups and stores find out themselves.
    if (rc == SQLITE_OK) sqlite3_exec(db.get(), kind.createTable, nullptr, nullptr, nullptr);
}

X509CrlPtr lookUp(const CacheKind& kind, const char* path, const char* key, const char* name) {
    const log::Family f = kind.family;
    const char* label = kind.lookupLabel;
    if (path == nullptr || key == nullptr || name == nullptr) return nullptr;
    createCache(kind, path);
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        log::debug(f, label, "Errore apertura db root");
        return nullptr;
    }
    log::info(f, label, "ENGINE_db_crlByKeyAndName():Eseguo la query per cercare la crl");
    SqliteStmt stmt = prepareSqlite(db.get(), kind.select, &rc);
    log::info(f, label, "ENGINE_db_crlByKeyAndName():Query preparata..");
    const unsigned char* pem = nullptr;
    if (stmt) {
        sqlite3_bind_text(stmt.get(), 1, key, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt.get(), 2, name, -1, SQLITE_TRANSIENT);
        log::debug(f, label, "ENGINE_db_crlByKeyAndName():Prima OK");
        if (sqlite3_step(stmt.get()) == SQLITE_ROW) pem = sqlite3_column_text(stmt.get(), 0);
    }
    // A NULL pemcrl counts as no row.
    if (pem == nullptr) {
        log::debug(f, label, "ENGINE_db_crlByKeyAndName():Crl non trovata");
        return nullptr;
    }
    log::info(f, label, "ENGINE_db_crlByKeyAndName():Trovata Crl...");
    log::debug(f, label, "ENGINE_db_crlByKeyAndName():Trovato PEM %s", reinterpret_cast<const char*>(pem));
    X509CrlPtr crl = crlOfRow(pem, sqlite3_column_bytes(stmt.get(), 0));
    if (!crl) {
        // Unreadable: gone, so the next online check downloads it anew.
        stmt.reset();
        db.reset();
        dropRow(kind, path, key, name);
    }
    return crl;
}

X509CrlPtr lookUpFor(const CacheKind& kind, const char* path, X509* cert) {
    std::optional<CertKey> key = certKey(kind, cert, kind.byCertLabel, "ENGINE_db_crlByCert():");
    if (!key) return nullptr;
    return lookUp(kind, path, key->key.c_str(), key->name.c_str());
}

int store(const CacheKind& kind, const char* path, X509* cert, const std::string& der) {
    const log::Family f = kind.family;
    const char* label = kind.storeLabel;
    if (path == nullptr || der.empty()) return -1;
    createCache(kind, path);
    std::optional<CertKey> key = certKey(kind, cert, label, "ENGINE_db_saveCrlByCert():");
    if (!key) return -1;
    std::optional<std::string> pem = crlPem(kind, der, label);
    if (!pem) return -1;
    log::debug(f, label, "ENGINE_db_saveCrlByCert():Creato PEM :%s", pem->c_str());

    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
    {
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
        bindText(insert.get(), 3, *pem);
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Prima OK");
        rc = sqlite3_step(insert.get());
    }
    if (rc != SQLITE_DONE) {
        log::debug(f, label, "ENGINE_db_saveCrlByCert():Ritorno Errore %d", rc);
        return -1;
    }
    log::debug(f, label, "ENGINE_db_saveCrlByCert(): Ritorno Inserimento %d", rc);
    return 0;
}

}  // namespace

void createCrlCacheDb(const char* path) { createCache(kUrlCache, path); }

X509CrlPtr cachedCrlByKeyAndName(const char* url, const char* name) {
    return lookUp(kUrlCache, engine::crlCachePath(), url, name);
}

X509CrlPtr cachedCrlOf(const X509* cert) {
    // Nothing here writes to the certificate; the key helpers only lack const.
    return lookUpFor(kUrlCache, engine::crlCachePath(), const_cast<X509*>(cert));
}

int saveCachedCrl(const X509* cert, const std::string& der) {
    return store(kUrlCache, engine::crlCachePath(), const_cast<X509*>(cert), der);
}

namespace legacy {

void createCrlCacheDb(const char* path) { createCache(kKeyCache, path); }

X509CrlPtr cachedCrlByKeyAndName(const char* key, const char* name) {
    return lookUp(kKeyCache, legacy::crlCachePath(), key, name);
}

X509CrlPtr cachedCrlOf(X509* cert) { return lookUpFor(kKeyCache, legacy::crlCachePath(), cert); }

int saveCachedCrl(X509* cert, const std::string& der) { return store(kKeyCache, legacy::crlCachePath(), cert, der); }

}  // namespace legacy
}  // namespace halvard
