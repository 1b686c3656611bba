// Certificate and data objects of the older token layer on SoftHSM2: loads
// read back through the tests' own session, and the readers by index.
#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <sys/stat.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "legacy_fixture.h"
#include "pki_kit.h"
#include "run_program.h"
#include "scoped_env.h"

namespace legacytest {
namespace {

// The bytes expected in CKA_SUBJECT and CKA_ISSUER of objects stored as an external CA.
const std::string kPlaceholder("\x04\x04\x43\x4E\x3D\x78", 6);
// The CKA_ID expected for the envelope loaded as an external CA, which ignores the id passed in.
const std::string kExternalCa("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9);

// The attributes of every certificate object on a token, as a fresh
// SoftHSM2 instance logged in as user sees them.
using Attributes = std::map<CK_ATTRIBUTE_TYPE, std::string>;

// Loads its own SoftHSM instance and finds the token by label. It lists up to 256 certificate
// objects and reads seven attributes of each: first the size, then the value. An attribute that
// fails either call is left out of the map. The result is empty when the module cannot start.
std::vector<Attributes> certificateObjects(const testkit::pkcs11::Token& token) {
    void* library = dlopen(testkit::pkcs11::kSoftHsmModule, RTLD_NOW | RTLD_LOCAL);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST* f = nullptr;
    std::vector<Attributes> objects;
    if (getList == nullptr || getList(&f) != CKR_OK || f->C_Initialize(nullptr) != CKR_OK) return objects;
    CK_ULONG count = 0;
    f->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    f->C_GetSlotList(CK_TRUE, slots.data(), &count);
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info;
        if (f->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
        std::string label(reinterpret_cast<char*>(info.label), sizeof info.label);
        // PKCS#11 token labels are space-padded, so trailing spaces are trimmed before the
        // comparison with token.label.
        label.erase(label.find_last_not_of(' ') + 1);
        if (label != token.label) continue;
        CK_SESSION_HANDLE session = 0;
        // The session is opened without C_Login.
        f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
        CK_ATTRIBUTE pattern = {CKA_CLASS, &certificate, sizeof certificate};
        CK_OBJECT_HANDLE found[256];
        CK_ULONG foundCount = 0;
        f->C_FindObjectsInit(session, &pattern, 1);
        f->C_FindObjects(session, found, 256, &foundCount);
        f->C_FindObjectsFinal(session);
        for (CK_ULONG i = 0; i < foundCount; ++i) {
            Attributes attributes;
            for (CK_ATTRIBUTE_TYPE type :
                 {CKA_CERTIFICATE_TYPE, CKA_SUBJECT, CKA_ISSUER, CKA_SERIAL_NUMBER, CKA_ID, CKA_LABEL, CKA_VALUE}) {
                CK_ATTRIBUTE query = {type, nullptr, 0};
                if (f->C_GetAttributeValue(session, found[i], &query, 1) != CKR_OK) continue;
                std::string value(query.ulValueLen, '\0');
                query.pValue = value.data();
                if (f->C_GetAttributeValue(session, found[i], &query, 1) == CKR_OK) attributes[type] = value;
            }
            objects.push_back(attributes);
        }
        f->C_CloseSession(session);
    }
    // Finalizing and unloading means the next call starts a new instance, which reads the token as
    // the engine left it.
    f->C_Finalize(nullptr);
    dlclose(library);
    return objects;
}

// DER of an X509 name, to compare byte for byte with CKA_SUBJECT.
std::string derName(X509_NAME* name) {
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(name, &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// Returns false when the folder cannot be opened, so a missing folder never counts as empty.
bool folderEmpty(const std::string& path) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return false;
    int entries = 0;
    while (dirent* entry = readdir(folder))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++entries;
    closedir(folder);
    return entries == 0;
}

// The raw bytes of a CK_ULONG, the form in which C_GetAttributeValue returns CKA_CERTIFICATE_TYPE.
std::string ulongBytes(CK_ULONG value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

class LegacyCertsTest : public LegacyTest {
protected:
    LegacyCertsTest() : home(dir.file("home")), homeEnv("USERPROFILE", home.c_str()) { mkdir(home.c_str(), 0700); }

    static testkit::Credential& root() {
        static testkit::Credential made = testkit::makeRoot("Radice Prova");
        return made;
    }

    // Every leaf certifies pool key 1, so a load by kind can pair it only with a token key from
    // pool 1.
    testkit::Credential leaf(const std::string& commonName, const std::string& serial = "", time_t notAfter = 0) const {
        testkit::CertSpec spec;
        spec.subject = {{"CN", commonName}};
        spec.serial = serial;
        spec.notAfter = notAfter;
        return root().issue(spec, poolKey(1));
    }

    // A PEM PKCS#7 envelope holding the certificates.
    std::string envelopeOf(const std::vector<const testkit::Credential*>& certs) const {
        // crl2pkcs7 with -nocrl and one -certfile per certificate prints a PEM PKCS#7 that holds
        // only those certificates. Each certificate is first written to its own file in dir.
        std::vector<std::string> argv = {"openssl", "crl2pkcs7", "-nocrl"};
        for (size_t i = 0; i < certs.size(); ++i) {
            const std::string path = dir.file("p7cert" + std::to_string(i) + ".pem");
            certs[i]->writeCertPem(path);
            argv.push_back("-certfile");
            argv.push_back(path);
        }
        return testkit::runProgramOrThrow(argv);
    }

    // Copies the answer, and frees it with BASE_free unless it is null or the empty constant.
    std::string release(char* text) const {
        std::string copy = text != nullptr ? text : "(null)";
        if (text != nullptr && *text != '\0') BASE_free(text);
        return copy;
    }

    // home is declared before homeEnv, so it is built first and home.c_str() is valid when homeEnv
    // sets USERPROFILE.
    std::string home;
    testkit::ScopedEnv homeEnv;
};

// Every load variant: its answer, and what then lies on the token.
TEST_F(LegacyCertsTest, LoadsStoreTheRequiredAttributes) {
    // first certifies pool key 1, the key stored as DS1. The certificate imported under DS0
    // beforehand is the one object expected to remain at the end.
    importKey("DS0", 0);
    importKey("DS1", 1);
    const testkit::Credential first = leaf("Primo", std::string("\x00\x8F\x01", 3));
    const testkit::Credential zero = leaf("Zero", std::string("\x00", 1));
    hsm.importCertificate(token, "DS0", "vecchio", first.certDer());
    const std::string serial("\x8F\x01", 2);
    struct Row {
        const char* name;
        std::function<int()> load;
        int answer;
        std::string id, label;
        std::string subject, issuer;  // "" not expected to be there
        const testkit::Credential* cert;
        std::string serial;
    };
    ASSERT_EQ(init(), 0);
    // Before any login the load answers 5.
    EXPECT_EQ(P11_LoadCert(0, first.certPem().c_str()), 5);
    ASSERT_EQ(loginA(), 0);
    const std::string p7 = envelopeOf({&zero});
    const std::string firstSubject = derName(X509_get_subject_name(first.cert()));
    const std::string zeroSubject = derName(X509_get_subject_name(zero.cert()));
    // Rows run in order and depend on each other. The second load by kind gets 14 because DS1
    // already has its certificate, and the repeated "mio" is refused. Failing rows carry empty
    // expectations, which are never looked up.
    const Row rows[] = {
        {"by kind beside DS1", [&] { return P11_LoadCert(0, first.certPem().c_str()); }, 0, "DS1", "", firstSubject, "",
         &first, serial},
        {"by kind, no free key", [&] { return P11_LoadCert(0, first.certPem().c_str()); }, 14, "", "", "", "", nullptr,
         ""},
        {"by id", [&] { return P11_LoadCert_v2("mio", first.certPem().c_str()); }, 0, "mio", "mio", firstSubject, "",
         &first, serial},
        {"by id again", [&] { return P11_LoadCert_v2("mio", first.certPem().c_str()); }, 14, "", "", "", "", nullptr,
         ""},
        {"external CA", [&] { return P11_LoadCert_v3("ca", zero.certPem().c_str()); }, 0, "ca", "External CA",
         kPlaceholder, kPlaceholder, &zero, ""},
        {"envelope by id", [&] { return P11_LoadCertPkcs7_v2("p7", p7.c_str()); }, 0, "p7", "p7", zeroSubject, "",
         &zero, ""},
        {"envelope external CA", [&] { return P11_LoadCertPkcs7_v3("ignorato", p7.c_str()); }, 0, kExternalCa,
         "External CA", kPlaceholder, kPlaceholder, &zero, ""},
        {"two in an envelope",
         [&] {
             return P11_LoadCertPkcs7_v2("due", envelopeOf({&zero, &first}).c_str());
         },
         14, "", "", "", "", nullptr, ""},
        {"undecodable", [&] { return P11_LoadCert_v2("rotto", "-----BEGIN CERTIFICATE-----\nxx\n"); }, 14, "", "", "",
         "", nullptr, ""},
        {"undecodable envelope", [&] { return P11_LoadCertPkcs7(1, "non un PKCS7"); }, 14, "", "", "", "", nullptr, ""},
        {"kind 5", [&] { return P11_LoadCert(5, first.certPem().c_str()); }, 14, "", "", "", "", nullptr, ""},
        {"NULL id", [&] { return P11_LoadCert_v2(nullptr, first.certPem().c_str()); }, 14, "", "", "", "", nullptr, ""},
        {"NULL text", [&] { return P11_LoadCert_v3("x", nullptr); }, 14, "", "", "", "", nullptr, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(row.load(), row.answer) << row.name;
    // Through the fault module C_CreateObject fails: the load answers 14 and stores nothing.
    fault.failWith("C_CreateObject", CKR_DEVICE_ERROR);
    EXPECT_EQ(P11_LoadCert_v3("guasto", first.certPem().c_str()), 14);
    fault.clearFault("C_CreateObject");
    // The engine's sessions and library are closed before certificateObjects opens its own
    // instance.
    P11_CloseAll();
    P11_CloseLib();

    std::vector<Attributes> stored = certificateObjects(token);
    for (const Row& row : rows) {
        if (row.answer != 0) continue;
        SCOPED_TRACE(row.name);
        // Only successful rows are looked up, each by CKA_ID. A matched object is erased so that
        // no two rows can claim the same one.
        const auto object = std::find_if(stored.begin(), stored.end(), [&](const Attributes& a) {
            return a.count(CKA_ID) && a.at(CKA_ID) == row.id;
        });
        ASSERT_NE(object, stored.end());
        Attributes& a = *object;
        EXPECT_EQ(a[CKA_CERTIFICATE_TYPE], ulongBytes(CKC_X_509));
        EXPECT_EQ(a[CKA_SUBJECT], row.subject);
        // The issuer is checked only for rows that name one.
        if (!row.issuer.empty()) {
            EXPECT_EQ(a[CKA_ISSUER], row.issuer);
        }
        // For first, the expected serial is the given bytes without the leading zero byte. The
        // rows for zero expect an empty CKA_SERIAL_NUMBER.
        EXPECT_EQ(a[CKA_SERIAL_NUMBER], row.serial);
        EXPECT_EQ(a[CKA_LABEL], row.label);
        EXPECT_EQ(a[CKA_VALUE], row.cert->certDer());
        stored.erase(object);
    }
    // Only the certificate that was there before is left.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][CKA_ID], "DS0");
    // The scratch folder stays, empty.
    struct stat info;
    // The loads leave a ".wq" folder under home, with mode 0700 and nothing in it.
    ASSERT_EQ(stat((home + "/.wq").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(folderEmpty(home + "/.wq"));
}

TEST_F(LegacyCertsTest, LoadByKindNeedsAKey) {
    const testkit::Credential cert = leaf("Senza chiave");
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    // No key is on the token, so both loads by kind answer 14 and store nothing.
    EXPECT_EQ(P11_LoadCert(0, cert.certPem().c_str()), 14);
    EXPECT_EQ(P11_LoadCertPkcs7(0, envelopeOf({&cert}).c_str()), 14);
    P11_CloseAll();
    P11_CloseLib();
    EXPECT_TRUE(certificateObjects(token).empty());
}

TEST_F(LegacyCertsTest, LoadThroughAMissingUserFolderFails) {
    const testkit::Credential cert = leaf("Nessuna cartella");
    // USERPROFILE is pointed at a folder that does not exist, so the load by id answers 14.
    testkit::ScopedEnv missing("USERPROFILE", dir.file("non-esiste").c_str());
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    EXPECT_EQ(P11_LoadCert_v2("mio", cert.certPem().c_str()), 14);
    P11_CloseAll();
    P11_CloseLib();
    EXPECT_TRUE(certificateObjects(token).empty());
}

TEST_F(LegacyCertsTest, DataObjectIsRefusedBySoftHsm) {
    ASSERT_EQ(init(), 0);
    // Before login the answer is 5. After login SoftHSM refuses the object, and the answer is 15
    // with a length of 3 or -1.
    EXPECT_EQ(P11_LoadData(1, reinterpret_cast<const unsigned char*>("abc"), 3), 5);
    ASSERT_EQ(loginA(), 0);
    EXPECT_EQ(P11_LoadData(1, reinterpret_cast<const unsigned char*>("abc"), 3), 15);
    EXPECT_EQ(P11_LoadData(1, reinterpret_cast<const unsigned char*>("abc"), -1), 15);
    EXPECT_NE(engineLog().find("P11_LoadData():KO pk11 error 18"), std::string::npos);
}

// A card that ignores CKA_ID on data objects stores one.
TEST_F(LegacyCertsTest, DataObjectOnACardWithoutDataIds) {
    // The fault module drops CKA_ID from data-object templates, so SoftHSM accepts the object. It
    // is stored under the label PDATA.
    fault.dropAttribute(CKO_DATA, CKA_ID);
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    // 11 bytes with an embedded NUL, to check that the length, not a terminator, bounds the copy.
    const std::string bytes("dati\0grezzi", 11);
    EXPECT_EQ(P11_LoadData(1, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<long>(bytes.size())),
              0);
    EXPECT_NE(engineLog().find("P11_LoadData():OK"), std::string::npos);
    P11_CloseAll();
    P11_CloseLib();
    const std::string out = hsm.pkcs11Tool(token, {"--read-object", "--type", "data", "--label", "PDATA"});
    EXPECT_EQ(out, bytes);
}

TEST_F(LegacyCertsTest, ReadersCountAndReadTheObjectAtTheIndex) {
    const testkit::Credential later = leaf("Scade 2030", "", testkit::utc(2030, 6, 1));
    const testkit::Credential far = leaf("Scade 2055", "", testkit::utc(2055, 6, 1));
    hsm.importCertificate(token, "uguale", "a", later.certDer());
    // Both objects share the id "uguale" but differ in subject and end date, so each index must
    // return its own object's values.
    hsm.importCertificate(token, "uguale", "b", far.certDer());
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(P11_CertNum(slotA), 2);
    // Token B exists but is empty, which gives 0. Slot 99 is unknown, which gives -1.
    EXPECT_EQ(P11_CertNum(slotB), 0);
    EXPECT_EQ(P11_CertNum(99), -1);
    std::set<std::string> names, dates;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(release(P11_CertID(slotA, i)), "uguale");
        names.insert(release(P11_X509_Name(slotA, i)));
        dates.insert(release(P11_X509_endDate(slotA, i)));
    }
    // Both objects answer, each its own, though they share an identifier.
    EXPECT_EQ(names, (std::set<std::string>{"/CN=Scade 2030", "/CN=Scade 2055"}));
    // The 2030 date is UTCTime with a two-digit year. The 2055 date is past 2049, so it is
    // GeneralizedTime with a four-digit year.
    EXPECT_EQ(dates, (std::set<std::string>{"300601000000Z", "20550601000000Z"}));
    char* none = P11_CertID(slotA, 2);
    EXPECT_STREQ(none, "");
    EXPECT_EQ(P11_CertID(slotA, 2), none);  // the one constant
    EXPECT_STREQ(P11_X509_Name(slotA, -1), "");
    // Past the end the name is "" and the end date is null. The checks give -1.
    EXPECT_EQ(P11_X509_endDate(slotA, 2), nullptr);
    EXPECT_EQ(P11_X509_verify(slotA, 2), -1);
    EXPECT_EQ(P11_X509_ocsp(slotA, 2), -1);
    EXPECT_EQ(P11_X509_crl(slotA, 2), -1);
    // Readers called without a login open their own session and close it again.
    expectSessions(0, 0);

    // A reader between the login and a load leaves the held session alone.
    ASSERT_EQ(loginA(), 0);
    EXPECT_EQ(P11_CertNum(slotA), 2);
    // After loginA, the count reuses the held, logged-in session, and the later load still finds
    // it: one session, one slot logged in.
    expectSessions(1, 1);
    EXPECT_EQ(P11_LoadCert_v3("dopo", later.certPem().c_str()), 0);
    EXPECT_EQ(P11_CertNum(slotA), 3);
    expectSessions(1, 1);
}

TEST_F(LegacyCertsTest, CountStopsAtOneHundred) {
    const testkit::Credential cert = leaf("Molti");
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(loginA(), 0);
    // 120 objects are stored, but the count is capped at 100. Index 100 reads as past the end,
    // while index 99 still answers.
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(P11_LoadCert_v3(("n" + std::to_string(i)).c_str(), cert.certPem().c_str()), 0);
    const int count = P11_CertNum(slotA);
    EXPECT_EQ(count, 100);
    EXPECT_STREQ(P11_CertID(slotA, count), "");
    EXPECT_EQ(release(P11_X509_Name(slotA, count - 1)), "/CN=Molti");
}

TEST_F(LegacyCertsTest, WithoutModuleReadersAnswerEmpty) {
    // With no module started, the count is -1 and the readers answer "" or null.
    EXPECT_EQ(P11_CertNum(slotA), -1);
    EXPECT_STREQ(P11_CertID(slotA, 0), "");
    EXPECT_EQ(P11_X509_endDate(slotA, 0), nullptr);
    EXPECT_EQ(P11_X509_verify(slotA, 0), -1);
}

}  // namespace
}  // namespace legacytest
