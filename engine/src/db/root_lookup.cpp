// Root and version queries on a verified copy of the signed root database.
#include "db/root_lookup.h"

#include <openssl/pem.h>

#include "cert/cert_fields.h"
#include "common/sqlite.h"
#include "core/engine_state.h"
#include "core/legacy_settings.h"
#include "db/issuer_key.h"
#include "db/root_copy.h"
#include "db/root_envelope.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard {
namespace {

// What a lookup runs on: the signed database, the path its private copy is
// named after, and whether that copy's folder is made when missing.
struct RootDbPaths {
    const char* signedDb;
    const char* userCopy;
    rootdb::CopyFolder copyFolder;
};

RootDbPaths enginePaths() {
    return {engine::signedRootDbPath(), engine::userRootDbPath(), rootdb::CopyFolder::madeWhenMissing};
}
RootDbPaths legacyPaths() { return {legacy::contextPath(), legacy::defaultDbPath(), rootdb::CopyFolder::asItIs}; }

// How the open of the copy failing is logged.
enum class OpenFailure { error, debug, silent };

// Log texts of one kind of lookup: family, label and the prefix its texts
// begin with.
struct Texts {
    log::Family family;
    const char* label;
    const char* prefix;
    OpenFailure openFailure;
    bool queryLogShowsSql;
};

const Texts kRootTexts = {log::Family::trace, "ROOTDB_getRootByUrlAndName",
                          "ENGINE_getRootByKeyAndName():", OpenFailure::error, true};
const Texts kVersionTexts = {log::Family::trace, "ROOTDB_getVersion", "ROOTDB_getVersion():", OpenFailure::debug,
                             false};
const Texts kLegacyRootTexts = {log::Family::engine, nullptr, "ENGINE_getRootByKeyAndName():", OpenFailure::silent,
                                false};

// The verified database open read-only. The connection closes before the
// copy goes (members are destroyed in reverse order).
struct OpenRootDb {
    rootdb::RootCopy copy;
    SqliteDb db;
};

bool openVerifiedRootDb(const RootDbPaths& paths, const Texts& texts, OpenRootDb* open) {
    // Before the first engine start (or without a user folder), or before the
    // older setters ran, there is no database: nothing is opened.
    if (paths.signedDb == nullptr || paths.userCopy == nullptr) return false;

    // Read once: the copy is written from the very bytes that verified.
    std::string content;
    if (!rootdb::verifiedRootContent(paths.signedDb, &content, texts.family)) {
        log::debug(texts.family, texts.label, "%sErrore validita contex", texts.prefix);
        return false;
    }
    if (rootdb::writeRootCopy(paths.userCopy, content, &open->copy, texts.family, paths.copyFolder) != 0) {
        log::debug(texts.family, texts.label, "%sErrore apertura DB", texts.prefix);
        return false;
    }
    log::info(texts.family, texts.label, "%sEsportato il db in temp", texts.prefix);

    int rc = SQLITE_OK;
    open->db = openSqlite(open->copy.path().c_str(), SQLITE_OPEN_READONLY, &rc);
    if (rc != SQLITE_OK) {
        if (texts.openFailure == OpenFailure::error)
            log::error(texts.family, texts.label, "Errore caricmento db delle root:%d", rc);
        else if (texts.openFailure == OpenFailure::debug)
            log::debug(texts.family, texts.label, "Errore caricmento db delle root:%d", rc);
        return false;
    }
    return true;
}

// Column 0 of the current row as text; a NULL value counts as no row.
std::optional<std::string> textColumn(sqlite3_stmt* stmt) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    if (text == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
}

X509Ptr findRoot(const RootDbPaths& paths, const Texts& t, const char* key, const char* name) {
    const log::Family f = t.family;
    log::info(f, t.label, "ENGINE_getRootByKeyAndName():Inizio Ricerca");
    if (key == nullptr || name == nullptr) return nullptr;
    OpenRootDb open;
    if (!openVerifiedRootDb(paths, t, &open)) return nullptr;

    log::info(f, t.label, "ENGINE_getRootByKeyAndName():Eseguo la query per cercare la root");
    int rc = SQLITE_OK;
    SqliteStmt stmt = prepareSqlite(open.db.get(), "select pemcert from rootca where key = ? and name = ?", &rc);
    if (t.queryLogShowsSql)
        log::info(
            f, t.label,
            "ENGINE_getRootByKeyAndName():Query preparata.. select pemcert from rootca where key ='%s' and name = '%s'",
            key, name);
    else
        log::info(f, t.label, "ENGINE_getRootByKeyAndName():Query preparata..");
    if (!stmt) {
        log::debug(f, t.label, "ENGINE_getRootByKeyAndName():Root non trovata");
        return nullptr;
    }
    sqlite3_bind_text(stmt.get(), 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt.get(), 2, name, -1, SQLITE_TRANSIENT);
    log::debug(f, t.label, "ENGINE_getRootByKeyAndName():Prima OK");

    std::optional<std::string> pem;
    if (sqlite3_step(stmt.get()) == SQLITE_ROW) pem = textColumn(stmt.get());
    if (!pem) {
        log::debug(f, t.label, "ENGINE_getRootByKeyAndName():Root non trovata");
        return nullptr;
    }
    log::info(f, t.label, "ENGINE_getRootByKeyAndName():Trovata Root...");
    log::debug(f, t.label, "ENGINE_getRootByKeyAndName():trovato PEM %s", pem->c_str());
    BioPtr bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    X509Ptr root(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (root)
        log::info(f, t.label, "ENGINE_getRootByKeyAndName():Seriale certificato %s",
                  cert::serialText(root.get()).c_str());
    return root;
}

}  // namespace

X509Ptr rootByKeyAndName(const char* key, const char* name) { return findRoot(enginePaths(), kRootTexts, key, name); }

X509Ptr rootOfCertificate(X509* cert) {
    if (cert == nullptr) return nullptr;
    std::string key = rootdb::issuerKeyText(cert);
    std::string name = rootdb::issuerOneLineName(cert);
    return rootByKeyAndName(key.c_str(), name.c_str());
}

std::optional<std::string> rootDatabaseVersion() {
    const Texts& t = kVersionTexts;
    log::info(t.label, "ENGINE_getRootByKeyAndName():Inizio Ricerca");
    OpenRootDb open;
    if (!openVerifiedRootDb(enginePaths(), t, &open)) return std::nullopt;

    log::info(t.label, "ROOTDB_getVersion():Eseguo la query per cercare la versione");
    int rc = SQLITE_OK;
    SqliteStmt stmt = prepareSqlite(open.db.get(), "select version from version", &rc);
    std::optional<std::string> version;
    if (stmt) {
        log::debug(t.label, "ROOTDB_getVersion():Prima OK");
        if (sqlite3_step(stmt.get()) == SQLITE_ROW) version = textColumn(stmt.get());
    }
    if (!version) {
        log::debug(t.label, "ROOTDB_getVersion():Root non trovata");
        return std::nullopt;
    }
    log::info(t.label, "ROOTDB_getVersion():Trovata Root...");
    return version;
}

namespace legacy {

X509Ptr rootByKeyAndName(const char* key, const char* name) {
    return findRoot(legacyPaths(), kLegacyRootTexts, key, name);
}

X509Ptr rootOfCertificate(X509* cert) {
    if (cert == nullptr) return nullptr;
    log::engineDebug("ENGINE_getRootByCer():Etratto nome emittente");
    std::string key = rootdb::issuerKeyText(cert);
    if (key.empty()) log::engineDebug("ENGINE_getRootByCer():Nessuna Key trovata per L'issuer...");
    std::string name = rootdb::issuerOneLineName(cert);
    log::engineDebug("ENGINE_getRootByCer():Nome Certificato :%s", name.c_str());
    return rootByKeyAndName(key.c_str(), name.c_str());
}

}  // namespace legacy
}  // namespace halvard
