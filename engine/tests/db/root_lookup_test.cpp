// Root and version lookups on a signed root database in a started engine:
// exact matches on issuer key and one-line name, refused databases, the
// short-lived per-user copy, its folder made when missing, and the paths the
// engine start fixed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>

#include "core/engine_state.h"
#include "db/issuer_key.h"
#include "db/root_copy.h"
#include "db/root_lookup.h"
#include "db_fixture.h"
#include "envelope_kit.h"
#include "halvard.h"

namespace {

using dbtest::Installation;
using testkit::CertSpec;
using testkit::Credential;
using namespace testkit::rootdb;

// Copies the engine's version text and releases it with BASE_free. A null answer becomes "<NULL>",
// so the cases can tell a missing version from an empty one.
std::string version() {
    char* text = Tolm_GetRootVersion();
    std::string out = text != nullptr ? text : "<NULL>";
    BASE_free(text);
    return out;
}

// Formats the subject with X509_NAME_oneline into a 1000-byte buffer, which cuts any longer name
// to fit. MatchesWholeTextsExactly expects this text, paired with the right key, to be found, so
// it is the form the lookup compares.
std::string subjectLine(X509* cert) {
    char name[1000] = "";
    X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
    return name;
}

// Issues a signer certificate for "Anna" under issuer. With authorityKeyId false the leaf carries
// no authority key identifier, which is how the keyless case reaches the row whose key is empty.
Credential leafOf(const Credential& issuer, const std::string& cn, bool authorityKeyId = true) {
    CertSpec spec = testkit::signerSpec("Anna", cn, "TINIT-ANNA");
    spec.authorityKeyId = authorityKeyId;
    return issuer.issue(spec);
}

// Four roots, each with a row that differs in one way.
struct Pki {
    Credential listed = testkit::makeRoot("Listed Root");
    Credential keyless = testkit::makeRoot("Keyless Issuer Root");
    Credential wrongKey = testkit::makeRoot("Wrong Key Root");
    Credential wrongName = testkit::makeRoot("Wrong Name Root");
    Credential absent = testkit::makeRoot("Absent Root");

    // Writes rows for four of the five roots: listed unchanged, keyless with an empty key,
    // wrongKey with a key no certificate here has, and wrongName under another subject. absent
    // gets no row, so its leaves find nothing.
    Database database() const {
        Database db;
        db.rows.push_back(rowFor(listed.cert()));
        Row keylessRow = rowFor(keyless.cert());
        keylessRow.key = "";
        db.rows.push_back(keylessRow);
        Row wrongKeyRow = rowFor(wrongKey.cert());
        wrongKeyRow.key = "00:11:22";
        db.rows.push_back(wrongKeyRow);
        Row wrongNameRow = rowFor(wrongName.cert());
        wrongNameRow.name = "/C=IT/O=Ostrova Test/CN=Somebody Else";
        db.rows.push_back(wrongNameRow);
        return db;
    }
};

class RootLookup : public ::testing::Test {
protected:
    // The skip comes before start, so a machine without the test anchor never starts the engine.
    // Every other RootLookup test runs against an engine started on this installation.
    void SetUp() override {
        SKIP_WITHOUT_TEST_ANCHOR();
        install.start();
    }
    Installation install;
};

TEST_F(RootLookup, FindsTheIssuerRootByKeyAndName) {
    Pki pki;
    install.writeDb(pki.database());
    struct Case {
        const char* name;
        Credential cert;
        X509* root;
    };
    // The last case uses the same keyless issuer as the second, but its leaf has an authority key
    // id. It must not match, so an empty row key is matched only by a leaf without an id, never as
    // a wildcard.
    const Case cases[] = {
        {"issuer listed", leafOf(pki.listed, "Listed"), pki.listed.cert()},
        {"no authority key id finds the empty key", leafOf(pki.keyless, "Keyless", false), pki.keyless.cert()},
        {"name right, key wrong", leafOf(pki.wrongKey, "Wrong Key"), nullptr},
        {"key right, name wrong", leafOf(pki.wrongName, "Wrong Name"), nullptr},
        {"issuer not listed", leafOf(pki.absent, "Absent"), nullptr},
        {"with an authority key id, the empty-key row does not match", leafOf(pki.keyless, "Keyed"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        halvard::X509Ptr root = halvard::rootOfCertificate(c.cert.cert());
        // Found and expected roots are compared as DER, so a found root must be byte-identical to
        // the listed one, and the null cases go through the same assertion.
        EXPECT_EQ(dbtest::der(root.get()), dbtest::der(c.root));
    }
    // A null certificate gives a null root.
    EXPECT_EQ(halvard::rootOfCertificate(nullptr), nullptr);
}

TEST_F(RootLookup, MatchesWholeTextsExactly) {
    Pki pki;
    install.writeDb(pki.database());
    // issuerKey of a leaf of the listed root must equal the text in that root's row, since the
    // exact case expects a match.
    std::string key = issuerKey(leafOf(pki.listed, "Listed").cert());
    std::string name = subjectLine(pki.listed.cert());
    std::string lower = key;
    // Lower-cases the key byte by byte. The lower-case case expects no match, so key comparison is
    // case-sensitive.
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    struct Case {
        const char* name;
        std::string key, subject;
        bool found;
    };
    // A key three characters short, a name with a trailing blank, and quoted SQL text in either
    // field must all find nothing. Only whole, exact texts match.
    const Case cases[] = {
        {"exact", key, name, true},
        {"lower-case key", lower, name, false},
        {"key prefix", key.substr(0, key.size() - 3), name, false},
        {"name with a trailing blank", key, name + " ", false},
        {"SQL in the name", key, name + "' or '1'='1", false},
        {"SQL in the key", "' or 1=1 --", name, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(halvard::rootByKeyAndName(c.key.c_str(), c.subject.c_str()) != nullptr, c.found);
    }
}

TEST_F(RootLookup, UnusableRowsFindNothing) {
    Credential root = testkit::makeRoot("Row Root");
    Row nullPem = rowFor(root.cert());
    nullPem.pemcert.reset();
    Row garbage = rowFor(root.cert());
    garbage.pemcert = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    // Both rows are looked up by their own key and name. One has a NULL PEM and the other PEM
    // armour around bytes that are no certificate, so only an unusable certificate explains the
    // null.
    for (const Row& row : {nullPem, garbage}) {
        Database db;
        // Each row is written as the whole database, so no other row could answer.
        db.rows = {row};
        install.writeDb(db);
        EXPECT_EQ(halvard::rootByKeyAndName(row.key->c_str(), row.name->c_str()), nullptr);
    }
}

TEST_F(RootLookup, VersionIsTheVersionRowText) {
    struct Case {
        const char* name;
        std::optional<std::string> version;
        bool table;
        std::string expected;
    };
    // An empty version stays empty. A NULL version and a database without the version table both
    // give null, which version() shows as "<NULL>".
    const Case cases[] = {
        {"version text", std::string("2025.03.14"), true, "2025.03.14"},
        {"empty text", std::string(""), true, ""},
        {"NULL version", std::nullopt, true, "<NULL>"},
        {"no version table", std::string("1"), false, "<NULL>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db;
        db.version = c.version;
        db.versionTable = c.table;
        install.writeDb(db);
        EXPECT_EQ(version(), c.expected);
    }
}

TEST_F(RootLookup, RefusedDatabasesGiveNothing) {
    Credential root = testkit::makeRoot("Refused Root");
    Credential leaf = leafOf(root, "Refused");
    Database db;
    db.rows.push_back(rowFor(root.cert()));
    const testkit::DatabaseSigning foreign = testkit::makeDatabaseSigning();
    std::string good = signEnvelope(rootDbBytes(db), testSigner());
    std::string tampered = good;
    // Flips one bit, 200 bytes past the database header text inside the envelope, so the signed
    // content no longer matches its signature.
    tampered[tampered.find("SQLite format 3") + 200] ^= 0x20;
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: no file
    };
    const Case cases[] = {
        {"signed by a foreign CA", signEnvelope(rootDbBytes(db), foreign.signer, {&foreign.anchor})},
        {"tampered content", tampered},
        {"no file", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file before each case, so every case starts from its own bytes and the "no
        // file" case really has none.
        unlink(install.signedDb().c_str());
        if (c.bytes) testkit::writeFile(install.signedDb(), *c.bytes);
        EXPECT_EQ(Tolm_CheckContexDB(install.signedDb().c_str()), TOLM_FAIL);
        EXPECT_EQ(version(), "<NULL>");
        EXPECT_EQ(halvard::rootOfCertificate(leaf.cert()), nullptr);
        // No refused database may leave a copy in the user folder.
        EXPECT_EQ(dbtest::folderEntries(install.ostrova()), std::vector<std::string>{});
    }
    // After the refusals, writing the good envelope lets the same leaf find its root. Lookups read
    // the file anew and keep no memory of the refusals.
    testkit::writeFile(install.signedDb(), good);
    EXPECT_NE(halvard::rootOfCertificate(leaf.cert()), nullptr);
}

TEST_F(RootLookup, EachLookupReadsTheCurrentFileAndLeavesNoCopy) {
    Database db;
    db.version = "1";
    install.writeDb(db);
    EXPECT_EQ(version(), "1");
    db.version = "2";
    install.writeDb(db);
    EXPECT_EQ(version(), "2");
    // Only the files of other users of the folder remain.
    testkit::writeFile(install.ostrova() + "/OstrovaCore.ini", "[Ostrova]\r\n");
    EXPECT_EQ(version(), "2");
    EXPECT_EQ(dbtest::folderEntries(install.ostrova()), std::vector<std::string>{"OstrovaCore.ini"});
}

TEST_F(RootLookup, PathsOutliveTheEngineStop) {
    install.writeDb(Database());
    // The engine reports the signed database path the installation gave at start.
    EXPECT_EQ(std::string(Tolm_GetROOTDBFile()), install.signedDb());
    install.stop();
    EXPECT_EQ(std::string(Tolm_GetROOTDBFile()), install.signedDb());
    // After stop, the path stays the same, and the version is still read from the file written
    // before stop, with the Database default version.
    EXPECT_EQ(version(), "2024.07.01");
}

TEST(RootCopy, IsPrivateAndGoesWithItsScope) {
    testkit::TempDir dir;
    std::string kept;
    {
        halvard::rootdb::RootCopy copy;
        // writeRootCopy returns 0 on success and fills copy. The tests that follow require its
        // path to start with "root.db." in the same folder, with mode 0600 and the given content.
        ASSERT_EQ(halvard::rootdb::writeRootCopy(dir.file("root.db"), "content", &copy), 0);
        kept = copy.path();
        EXPECT_EQ(kept.rfind(dir.file("root.db."), 0), 0u) << kept;
        struct stat st {};
        ASSERT_EQ(stat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(testkit::readFile(kept), "content");
    }
    // The copy's file is deleted when the RootCopy leaves its scope.
    EXPECT_FALSE(testkit::fileExists(kept));
    halvard::rootdb::RootCopy none;
    // A missing parent folder gives 1, and nothing is created under dir, so writeRootCopy does not
    // make folders.
    EXPECT_EQ(halvard::rootdb::writeRootCopy(dir.file("missing/root.db"), "content", &none), 1);
    EXPECT_EQ(dbtest::folderEntries(dir.path()), std::vector<std::string>{});
}

// A user who never ran the desktop program has no ".Ostrova": verifying makes
// it, private, for the root database's copy. A link in its place is refused,
// with the reason in the log, and nothing is written where it points.
TEST(RootLookupWithoutFolder, VerifyingMakesTheMissingFolderAndRefusesALink) {
    SKIP_WITHOUT_TEST_ANCHOR();
    // With a umask of 022 a new folder could be 0755. The expected 0700 therefore comes from the
    // mode the engine sets, not from the mask.
    const mode_t savedMask = umask(022);
    struct Case {
        const char* name;
        bool link;  // ".Ostrova" a symbolic link to a folder of this user
        int certRootOk;
    };
    const Case cases[] = {
        {"no .Ostrova: made 0700, the root found", false, 1},
        {"a symbolic link named .Ostrova: refused", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbtest::Layout layout;
        // The layout omits the user folder, so the start finds none, or only the link made below.
        layout.ostrovaFolder = false;
        Installation install(layout);
        testkit::TempDir elsewhere;
        if (c.link) {
            // The link is made before start, so the engine meets it where its folder should be.
            ASSERT_EQ(symlink(elsewhere.path().c_str(), install.ostrova().c_str()), 0);
        }
        install.start();
        Credential root = testkit::makeRoot("Folderless Root");
        Credential signer = leafOf(root, "Folderless");
        Database db;
        db.rows.push_back(rowFor(root.cert()));
        install.writeDb(db);

        testkit::TempDir work;
        testkit::envelope::EnvelopeSpec spec;
        spec.content = "Firmato da chi non ha mai aperto il programma.\n";
        spec.signers = {&signer};
        halvard::PKCS7Ptr envelope = testkit::envelope::makeEnvelope(spec);
        testkit::writeFile(work.file("doc.txt.p7m"), testkit::envelope::der(envelope.get()));
        const std::string log = work.file("trace.log");
        // Tracing goes to a file at debug mode 2, so the refusal can be found in the log. Both
        // settings are reset right after the call, so no later test writes there.
        TRACE_setAppender(log.c_str());
        TRACE_setDebugMode(2);
        TOLM_SIGNER record;
        memset(&record, 0, sizeof record);
        const int result = Tolm_VerifyDocument("ignored", work.file("doc.txt.p7m").c_str(),
                                               work.file("doc.txt").c_str(), nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, 1, time(nullptr), &record);
        TRACE_setDebugMode(0);
        TRACE_setAppender(nullptr);
        // The signature is fine in both cases and only CertRootOk differs. A refused folder costs
        // the root lookup, not the signature check.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(record.SignatureOk, 1);
        EXPECT_EQ(record.SignerCert.CertRootOk, c.certRootOk);

        struct stat st {};
        // lstat looks at the link itself, not its target, so S_ISLNK can show the link was left in
        // place.
        ASSERT_EQ(lstat(install.ostrova().c_str(), &st), 0);
        const std::string refusal = "Folder " + install.ostrova() + " refused: not a folder of this user";
        if (c.link) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            // Nothing is written in the link's target.
            EXPECT_EQ(dbtest::folderEntries(elsewhere.path()), std::vector<std::string>{});
            EXPECT_NE(testkit::readFile(log).find(refusal), std::string::npos) << testkit::readFile(log);
        } else {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            // Masking with 07777 also checks the setuid, setgid and sticky bits, so the folder is
            // exactly 0700.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(dbtest::folderEntries(install.ostrova()), std::vector<std::string>{}) << "the copy is gone";
            EXPECT_EQ(testkit::readFile(log).find(refusal), std::string::npos);
        }
    }
    umask(savedMask);
}

TEST(RootLookupWithoutFolder, NonAsciiUserFolderUnderTheCLocale) {
    SKIP_WITHOUT_TEST_ANCHOR();
    // Under the C locale the folder name's non-ASCII bytes have no multibyte meaning, and the path
    // must still come through byte for byte.
    setlocale(LC_ALL, "C");
    dbtest::Layout layout;
    layout.userFolderName =
        "J\xC3\xBCrgen \xC3\x98"
        "deg\xC3\xA5rd \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";
    Installation install(layout);
    install.start();
    // The per-user root path is the user folder followed by "/root.db".
    EXPECT_EQ(std::string(halvard::engine::userRootDbPath()), install.ostrova() + "/root.db");
    Credential root = testkit::makeRoot("Umlaut Root");
    Database db;
    db.rows.push_back(rowFor(root.cert()));
    // A non-ASCII version text must come back with the same bytes.
    db.version = "v\xC3\xA9";
    install.writeDb(db);
    EXPECT_EQ(version(), "v\xC3\xA9");
    EXPECT_NE(halvard::rootOfCertificate(leafOf(root, "Umlaut").cert()), nullptr);
    // No copy is left after these lookups either.
    EXPECT_EQ(dbtest::folderEntries(install.ostrova()), std::vector<std::string>{});
}

}  // namespace
