// CRL cache: presence, lookup and store, all with bound parameters.
#include "db/crl_cache.h"

#include <openssl/pem.h>

#include <optional>
#include <string>

#include "common/sqlite.h"
#include "core/engine_state.h"
#include "db/distribution_point.h"
#include "db/issuer_key.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard {
namespace {

// The table as every copy of the cache has it; stored files rely on it.
constexpr const char* kCreateTable =
    "CREATE TABLE crl (url varchar(1000),name text,pemcrl text,PRIMARY KEY(url,name))";

struct CertKey {
    std::string url;
    std::string name;
};

std::optional<CertKey> certKey(const X509* cert, const char* label, const char* prefix) {
    if (cert == nullptr) return std::nullopt;
    log::debug(label, "%sEtratto nome emittente", prefix);
    std::optional<std::string> url = rootdb::crlDistributionPointUrl(cert);
    std::string name = rootdb::issuerOneLineName(cert);
    log::debug(label, "%sNome Certificato :%s", prefix, name.c_str());
    if (!url) return std::nullopt;
    return CertKey{*url, name};
}

// The CRL as PEM text, read back in the pieces the log shows.
std::optional<std::string> crlPem(X509_CRL* crl, const char* label) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509_CRL(bio.get(), crl) != 1) return std::nullopt;
    std::string pem;
    char piece[65];
    int got = 0;
    try {
        while ((got = BIO_read(bio.get(), piece, sizeof piece)) > 0) {
            log::debug(label, "ENGINE_db_saveCrlByCert():Byte letti: %d", got);
            pem.append(piece, static_cast<size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        log::debug(label, "ENGINE_db_saveCrlByCert():Errore in allocazione della memoria");
        return std::nullopt;
    }
    return pem;
}

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

void createCrlCacheDb(const char* path) {
    if (path == nullptr) return;
    int rc = SQLITE_OK;
    if (SqliteDb existing = openSqlite(path, SQLITE_OPEN_READONLY, &rc); rc == SQLITE_OK) return;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
    // Whatever the statement answers, the lookups and stores find out themselves.
    if (rc == SQLITE_OK) sqlite3_exec(db.get(), kCreateTable, nullptr, nullptr, nullptr);
}

X509CrlPtr cachedCrlByKeyAndName(const char* url, const char* name) {
    constexpr const char* label = "ROOTDB_db_crlByUrlAndName";
    const char* path = engine::crlCachePath();
    if (path == nullptr || url == nullptr || name == nullptr) return nullptr;
    createCrlCacheDb(path);
    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        log::debug(label, "Errore apertura db root");
        return nullptr;
    }
    log::info(label, "ENGINE_db_crlByKeyAndName():Eseguo la query per cercare la crl");
    SqliteStmt stmt = prepareSqlite(db.get(), "select pemcrl from crl where url = ? and name = ?", &rc);
    log::info(label, "ENGINE_db_crlByKeyAndName():Query preparata..");
    const unsigned char* pem = nullptr;
    if (stmt) {
        sqlite3_bind_text(stmt.get(), 1, url, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt.get(), 2, name, -1, SQLITE_TRANSIENT);
        log::debug(label, "ENGINE_db_crlByKeyAndName():Prima OK");
        if (sqlite3_step(stmt.get()) == SQLITE_ROW) pem = sqlite3_column_text(stmt.get(), 0);
    }
    // A NULL pemcrl counts as no row.
    if (pem == nullptr) {
        log::debug(label, "ENGINE_db_crlByKeyAndName():Crl non trovata");
        return nullptr;
    }
    log::info(label, "ENGINE_db_crlByKeyAndName():Trovata Crl...");
    log::debug(label, "ENGINE_db_crlByKeyAndName():Trovato PEM %s", reinterpret_cast<const char*>(pem));
    BioPtr bio(BIO_new_mem_buf(pem, sqlite3_column_bytes(stmt.get(), 0)));
    return X509CrlPtr(bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

X509CrlPtr cachedCrlOf(const X509* cert) {
    std::optional<CertKey> key = certKey(cert, "ROOTDB_db_crlByCert", "ENGINE_db_crlByCert():");
    if (!key) return nullptr;
    return cachedCrlByKeyAndName(key->url.c_str(), key->name.c_str());
}

int saveCachedCrl(const X509* cert, X509_CRL* crl) {
    constexpr const char* label = "ROOTDB_db_saveCrlByCert";
    const char* path = engine::crlCachePath();
    if (path == nullptr || crl == nullptr) return -1;
    createCrlCacheDb(path);
    std::optional<CertKey> key = certKey(cert, label, "ENGINE_db_saveCrlByCert():");
    if (!key) return -1;
    std::optional<std::string> pem = crlPem(crl, label);
    if (!pem) return -1;
    log::debug(label, "ENGINE_db_saveCrlByCert():Creato PEM :%s", pem->c_str());

    int rc = SQLITE_OK;
    SqliteDb db = openSqlite(path, SQLITE_OPEN_READWRITE, &rc);
    {
        SqliteStmt remove = prepareSqlite(db.get(), "delete from crl where url = ? and name = ?", &rc);
        if (remove) {
            bindText(remove.get(), 1, key->url);
            bindText(remove.get(), 2, key->name);
            rc = sqlite3_step(remove.get());
        }
        log::debug(label, "ENGINE_db_saveCrlByCert():Ritorno delete vecchia crl %d", rc);
    }
    log::info(label, "ENGINE_db_saveCrlByCert():Eseguo la query per inserire la crl");
    SqliteStmt insert = prepareSqlite(db.get(), "insert into crl values(?,?,?)", &rc);
    log::info(label, "ENGINE_db_saveCrlByCert():Query preparata..");
    if (insert) {
        bindText(insert.get(), 1, key->url);
        bindText(insert.get(), 2, key->name);
        bindText(insert.get(), 3, *pem);
        log::debug(label, "ENGINE_db_saveCrlByCert():Prima OK");
        rc = sqlite3_step(insert.get());
    }
    if (rc != SQLITE_DONE) {
        log::debug(label, "ENGINE_db_saveCrlByCert():Ritorno Errore %d", rc);
        return -1;
    }
    log::debug(label, "ENGINE_db_saveCrlByCert(): Ritorno Inserimento %d", rc);
    return 0;
}

}  // namespace halvard
