// Opening a SQLite database and preparing a statement, each straight into
// its owner (common/ossl.h), so a failed open still closes its handle.
#pragma once

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "common/ossl.h"

namespace halvard {

// Opens path with the given SQLITE_OPEN_ flags; rc gets SQLite's answer. The
// handle SQLite gives even on failure is owned (and closed) all the same.
// Debian's SQLite reads a name that begins with "file:" as a URI with
// options; a path is always a path here.
inline SqliteDb openSqlite(const char* path, int flags, int* rc) {
    std::string name = strncmp(path, "file:", 5) == 0 ? std::string("./") + path : std::string(path);
    sqlite3* db = nullptr;
    *rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    return SqliteDb(db);
}

// Prepares one statement; NULL (and rc) on failure.
inline SqliteStmt prepareSqlite(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* stmt = nullptr;
    *rc = db != nullptr ? sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) : SQLITE_MISUSE;
    return SqliteStmt(stmt);
}

}  // namespace halvard
