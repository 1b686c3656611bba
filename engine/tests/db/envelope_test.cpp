// The envelope check behind Tolm_CheckContexDB: only a DER envelope whose
// signer chains to the built-in anchor for S/MIME signing and whose content
// is intact passes.
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "db_fixture.h"
#include "halvard.h"

namespace {

using testkit::CertSpec;
using testkit::Credential;
using namespace testkit::rootdb;

// A one-row root database, built anew each time a case calls it.
std::string dbBytes() {
    Database db;
    db.rows.push_back(rowFor(testkit::makeRoot("Envelope Root").cert()));
    return rootDbBytes(db);
}

// A leaf for digital signature and non-repudiation with no extended key usage set here; cases
// change its validity or usage so it fails.
CertSpec leafSpec(const std::string& cn) {
    CertSpec spec;
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"CN", cn}};
    spec.keyUsage = testkit::kDigitalSignature | testkit::kNonRepudiation;
    return spec;
}

// PKCS7_DETACHED leaves the content out, so the database is not inside the envelope; PKCS7_BINARY
// signs the bytes unchanged.
std::string detached(const std::string& content, const Credential& signer) {
    halvard::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    halvard::PKCS7Ptr p7(PKCS7_sign(signer.cert(), signer.key(), nullptr, in.get(), PKCS7_BINARY | PKCS7_DETACHED));
    unsigned char* bytes = nullptr;
    int size = i2d_PKCS7(p7.get(), &bytes);
    std::string der(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
    OPENSSL_free(bytes);
    return der;
}

// Re-encodes a DER envelope as PEM text, to show that only the DER form is accepted.
std::string pemOf(const std::string& der) {
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    halvard::PKCS7Ptr p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    halvard::BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PKCS7(out.get(), p7.get());
    char* data = nullptr;
    long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// Flips one byte of the database inside the envelope (its header text is
// unique there), leaving the DER structure intact.
std::string tamperContent(std::string der) {
    // The SQLite header text marks where the database starts inside the envelope; 100 bytes past
    // it lies just beyond SQLite's 100-byte file header, within the signed content.
    size_t at = der.find("SQLite format 3");
    EXPECT_NE(at, std::string::npos);
    der[at + 100] ^= 0x01;
    return der;
}

struct Case {
    const char* name;
    std::function<std::string()> bytes;
    int expected;
};

TEST(Envelope, OnlyEnvelopesChainingToTheAnchorPass) {
    SKIP_WITHOUT_TEST_ANCHOR();
    const Credential anchor = testAnchor();
    const Credential signer = testSigner();
    // A separate anchor and signer, used as the foreign CA in the cases below.
    const testkit::DatabaseSigning foreign = testkit::makeDatabaseSigning();

    CertSpec expired = leafSpec("Expired database signer");
    // Valid from twenty days ago until one day ago, so it has expired.
    expired.notBefore = time(nullptr) - 20 * 86400;
    expired.notAfter = time(nullptr) - 86400;
    CertSpec serverOnly = leafSpec("Server-only database signer");
    serverOnly.keyUsage = testkit::kDigitalSignature | testkit::kKeyEncipherment;
    // Key encipherment and serverAuth only: chaining to the anchor is not enough without S/MIME
    // signing use.
    serverOnly.extendedKeyUsage = {"serverAuth"};

    // Each case builds its bytes lazily inside its SCOPED_TRACE; only the build's signer and
    // another S/MIME leaf under the anchor must pass.
    const Case cases[] = {
        {"signed by the build's database signer", [&] { return signEnvelope(dbBytes(), signer); }, TOLM_OK},
        {"another S/MIME leaf under the anchor",
         [&] { return signEnvelope(dbBytes(), anchor.issue(leafSpec("Second signer"))); }, TOLM_OK},
        {"signed by a foreign CA's signer", [&] { return signEnvelope(dbBytes(), foreign.signer); }, TOLM_FAIL},
        {"foreign signer carrying the anchor",
         [&] {
             // The envelope also carries the anchor and the foreign anchor; carrying the anchor
             // does not make the foreign signer chain to it.
             return signEnvelope(dbBytes(), foreign.signer, {&anchor, &foreign.anchor});
         },
         TOLM_FAIL},
        {"signed by the foreign anchor itself", [&] { return signEnvelope(dbBytes(), foreign.anchor); }, TOLM_FAIL},
        {"expired signer under the anchor", [&] { return signEnvelope(dbBytes(), anchor.issue(expired)); }, TOLM_FAIL},
        {"serverAuth-only signer under the anchor", [&] { return signEnvelope(dbBytes(), anchor.issue(serverOnly)); },
         TOLM_FAIL},
        {"content changed after signing", [&] { return tamperContent(signEnvelope(dbBytes(), signer)); }, TOLM_FAIL},
        {"signature changed",
         [&] {
             std::string der = signEnvelope(dbBytes(), signer);
             // Flips one bit three bytes from the end of the DER, leaving the lengths and the
             // content untouched.
             der[der.size() - 3] ^= 0x40;
             return der;
         },
         TOLM_FAIL},
        {"detached signature", [&] { return detached(dbBytes(), signer); }, TOLM_FAIL},
        {"PEM form of a good envelope", [&] { return pemOf(signEnvelope(dbBytes(), signer)); }, TOLM_FAIL},
        {"truncated envelope", [&] { return signEnvelope(dbBytes(), signer).substr(0, 2000); }, TOLM_FAIL},
        {"plain database, no envelope", [&] { return dbBytes(); }, TOLM_FAIL},
        {"empty file", [] { return std::string(); }, TOLM_FAIL},
    };
    // One path is overwritten for every case.
    testkit::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("root.db.p7m");
        testkit::writeFile(path, c.bytes());
        EXPECT_EQ(Tolm_CheckContexDB(path.c_str()), c.expected);
    }
}

TEST(Envelope, MissingPathOrFileFails) {
    testkit::TempDir dir;
    EXPECT_EQ(Tolm_CheckContexDB(nullptr), TOLM_FAIL);
    EXPECT_EQ(Tolm_CheckContexDB(dir.file("absent.p7m").c_str()), TOLM_FAIL);
    // A folder path fails too.
    EXPECT_EQ(Tolm_CheckContexDB(dir.path().c_str()), TOLM_FAIL);
    // A FIFO is refused at once, never waited on for a writer.
    ASSERT_EQ(mkfifo(dir.file("fifo.p7m").c_str(), 0600), 0);
    EXPECT_EQ(Tolm_CheckContexDB(dir.file("fifo.p7m").c_str()), TOLM_FAIL);
}

TEST(Envelope, LogsTheVerdictUnderItsLabel) {
    SKIP_WITHOUT_TEST_ANCHOR();
    testkit::TempDir dir;
    std::string good = dir.file("good.p7m");
    std::string bad = dir.file("bad.p7m");
    testkit::writeFile(good, signEnvelope(dbBytes(), testSigner()));
    testkit::writeFile(bad, signEnvelope(dbBytes(), testkit::makeDatabaseSigning().signer));
    std::string log = dir.file("trace.log");
    // Debug mode 2 with a file appender sends the check's trace to trace.log; both are reset
    // afterwards so later tests do not log.
    TRACE_setAppender(log.c_str());
    TRACE_setDebugMode(2);
    EXPECT_EQ(Tolm_CheckContexDB(good.c_str()), TOLM_OK);
    EXPECT_EQ(Tolm_CheckContexDB(bad.c_str()), TOLM_FAIL);
    TRACE_setDebugMode(0);
    TRACE_setAppender(nullptr);
    std::string text = testkit::readFile(log);
    // The exact text is matched: the function label, then the message naming the opened path.
    EXPECT_NE(
        text.find("\tFunction:ROOTDB_CheckContex\n\tMessage: ENGINE_CheckContex():Apertura file p7m " + good + "\n"),
        std::string::npos);
    EXPECT_NE(text.find("Message: ENGINE_CheckContex():P7M Valido\n"), std::string::npos);
    // The failing envelope logs its verdict with "codice 0".
    EXPECT_NE(text.find("Message: ENGINE_CheckContex():P7M Non Valido codice 0\n"), std::string::npos);
}

}  // namespace
