// Reading the version row of a root database in memory, read-only: the
// attached content is read from the checked file (or, for a small BER
// envelope, taken from the envelope decoded whole) and deserialized, never
// written to another file.
#include "root_db_version.h"

#include <openssl/pkcs7.h>
#include <sqlite3.h>

#include <climits>
#include <cstring>

#include "common/ossl.h"
#include "envelope_file.h"

namespace desktop {
namespace {

// The version row of the database in bytes (length bytes, SQLite's own
// allocation, which it keeps and frees with the database).
bool versionRowOf(unsigned char* bytes, sqlite3_int64 length, std::string* version) {
    using namespace halvard;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        sqlite3_free(bytes);
        return false;
    }
    SqliteDb db(raw);
    if (sqlite3_deserialize(db.get(), "main", bytes, length, length,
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

// A small envelope of another form than the file reader's: its content as
// d2i_PKCS7 decoded it, as every download was read before that reader.
bool wholeEnvelopeVersion(int fd, uint64_t size, std::string* version) {
    using namespace halvard;
    PKCS7Ptr signedData = ReadSmallEnvelope(fd, size);
    if (!signedData || !PKCS7_type_is_signed(signedData.get()) || signedData->d.sign->contents == nullptr) return false;
    PKCS7* inner = signedData->d.sign->contents;
    if (!PKCS7_type_is_data(inner) || inner->d.data == nullptr) return false;
    const ASN1_OCTET_STRING* content = inner->d.data;
    if (content->length <= 0) return false;
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(content->length)));
    if (bytes == nullptr) return false;
    std::memcpy(bytes, content->data, static_cast<size_t>(content->length));
    return versionRowOf(bytes, content->length, version);
}

}  // namespace

bool SignedRootDbVersion(int fd, uint64_t size, std::string* version) {
    using namespace halvard;
    version->clear();
    EnvelopeFile envelope;
    if (!ReadEnvelopeFile(fd, size, &envelope)) return wholeEnvelopeVersion(fd, size, version);
    if (envelope.contentLength == 0 || envelope.contentLength > static_cast<uint64_t>(INT64_MAX)) return false;
    const auto length = static_cast<sqlite3_int64>(envelope.contentLength);
    auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(length)));
    if (bytes == nullptr) return false;
    BioPtr content = RangeBio(fd, envelope.contentOffset, envelope.contentLength);
    size_t got = 0;
    for (size_t piece = 0; content && got < static_cast<size_t>(length); got += piece)
        if (BIO_read_ex(content.get(), bytes + got, static_cast<size_t>(length) - got, &piece) != 1) break;
    if (got != static_cast<size_t>(length)) {
        sqlite3_free(bytes);
        return false;
    }
    return versionRowOf(bytes, length, version);
}

}  // namespace desktop
