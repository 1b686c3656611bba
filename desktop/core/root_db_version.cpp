// Reading the version row of a root database in memory, read-only: the
// attached content is deserialized, never written to a file.
#include "root_db_version.h"

#include <openssl/pkcs7.h>
#include <sqlite3.h>

#include <climits>
#include <cstring>

#include "common/ossl.h"

namespace desktop {

bool SignedRootDbVersion(const std::string& envelope, std::string* version) {
    using namespace halvard;
    version->clear();
    if (envelope.empty() || envelope.size() > LONG_MAX) return false;
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(envelope.data());
    PKCS7Ptr signedData(d2i_PKCS7(nullptr, &cursor, static_cast<long>(envelope.size())));
    if (!signedData || !PKCS7_type_is_signed(signedData.get()) || signedData->d.sign->contents == nullptr) return false;
    PKCS7* inner = signedData->d.sign->contents;
    if (!PKCS7_type_is_data(inner) || inner->d.data == nullptr) return false;
    const ASN1_OCTET_STRING* content = inner->d.data;
    if (content->length <= 0) return false;

    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return false;
    }
    SqliteDb db(raw);
    // SQLite keeps the buffer: a copy of its own allocation, freed with it.
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(content->length)));
    if (bytes == nullptr) return false;
    std::memcpy(bytes, content->data, static_cast<size_t>(content->length));
    if (sqlite3_deserialize(db.get(), "main", bytes, content->length, content->length,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
        return false;
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "select version from version", -1, &rawStmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(rawStmt);
        return false;
    }
    SqliteStmt stmt(rawStmt);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) return false;
    const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
    if (text == nullptr) return false;
    version->assign(reinterpret_cast<const char*>(text));
    return true;
}

}  // namespace desktop
