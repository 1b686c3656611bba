// Tolm_ListCards and Tolm_ListCardCerts on SoftHSM2 tokens and the test
// module: what is listed, with which texts, what is left out, the bound of
// 50 records, and that no path leaves a session open.
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cert/cert_record.h"

namespace cardtest {
namespace {

using testkit::pkcs11::FaultModule;
using testkit::pkcs11::kSoftHsmModule;
using testkit::pkcs11::Token;

using CardListingTest = CardTest;
using CardCertsTest = CardTest;

// Both listings take the address of the caller's pointer to its array.
int listCards(std::vector<TOLM_CARD>& cards) {
    // The export receives the address of this pointer and writes into the array it points to. The
    // vector must already hold room for every record expected.
    TOLM_CARD* array = cards.data();
    return Tolm_ListCards(&array);
}

int listCerts(const std::string& slotId, const char* tokenIndex, std::vector<TOLM_CERT>& certs) {
    TOLM_CERT* array = certs.data();
    return Tolm_ListCardCerts(slotId.c_str(), tokenIndex, 0, &array);
}

template <class Record>
std::vector<Record> filled(size_t count, unsigned char byte) {
    std::vector<Record> records(count);
    // Every byte gets the same value so that unwritten records can be recognised afterwards. For
    // example, filled<TOLM_CARD>(50, 0x5A) followed by a listing of 6 leaves cards[6] entirely
    // 0x5A.
    memset(records.data(), byte, count * sizeof(Record));
    return records;
}

template <class Record>
bool untouched(const Record& record, unsigned char byte) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    // Checks every byte of the record, padding included, against the fill byte. A single written
    // byte anywhere gives false.
    for (size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != byte) return false;
    return true;
}

// Token labels come back space-padded to their field width. Precondition: text.size() <= width,
// since the subtraction is unsigned.
std::string padded(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

// The record of a labelled token of one module.
const TOLM_CARD* findCard(const std::vector<TOLM_CARD>& cards, int count, const std::string& label,
                          const char* tokenIndex) {
    // Only the first count records are searched. The label must match once padded to 32
    // characters, and the token index must match too, because one token appears once per module.
    for (int i = 0; i < count; ++i)
        if (padded(label, 32) == cards[i].TokenLabel && std::string(tokenIndex) == cards[i].TokenIndex)
            return &cards[i];
    return nullptr;
}

// The record whose certificate has this common name.
const TOLM_CERT* findCert(const std::vector<TOLM_CERT>& certs, int count, const std::string& commonName) {
    // Returns the first match. Records past count keep their fill bytes and are never read.
    for (int i = 0; i < count; ++i)
        if (commonName == certs[i].CommonName) return &certs[i];
    return nullptr;
}

// What a listed record of cert must hold: fillCertRecord's fields, the
// root mark, the key id, "not checked" revocation statuses, nothing else.
TOLM_CERT expectedRecord(X509* cert, int rootOk, const std::string& nickName) {
    // The nick name is the object's key id, e.g. "01" for the certificate imported with id 01.
    // rootOk is 1 when the root database trusts the issuer and 0 otherwise.
    TOLM_CERT record;
    halvard::cert::fillCertRecord(&record, cert);
    record.CertRootOk = rootOk;
    record.CrlStatus = TOLM_CRL_NOT_CHECKED;
    record.OcspStatus = TOLM_OCSP_NOT_CHECKED;
    strcpy(record.NickName, nickName.c_str());
    return record;
}

// The slot of the store's uninitialised token, as listed for a module.
std::string freeSlot(const std::vector<TOLM_CARD>& cards, int count, const char* tokenIndex) {
    // A token without initialisation is listed with a serial of 16 spaces, which marks the free
    // slot among the given module's records. Returns an empty string when there is none.
    for (int i = 0; i < count; ++i)
        if (std::string(cards[i].TokenSerial) == std::string(16, ' ') && std::string(tokenIndex) == cards[i].TokenIndex)
            return cards[i].SlotId;
    return "";
}

TEST_F(CardListingTest, NotStartedGivesNotStarted) {
    // Both arrays carry fill bytes so the test can see that a failing call wrote nothing.
    auto cards = filled<TOLM_CARD>(50, 0x5A);
    auto certs = filled<TOLM_CERT>(50, 0x5A);
    EXPECT_EQ(listCards(cards), TOLM_NOT_STARTED);
    EXPECT_EQ(listCerts(slot(), "0", certs), TOLM_NOT_STARTED);
    // A start followed by Tolm_Terminate returns the engine to not started, so the same calls must
    // fail again.
    startCarta();
    Tolm_Terminate();
    EXPECT_EQ(listCards(cards), TOLM_NOT_STARTED);
    EXPECT_EQ(listCerts(slot(), "0", certs), TOLM_NOT_STARTED);
    EXPECT_TRUE(untouched(cards[0], 0x5A));
    EXPECT_TRUE(untouched(certs[0], 0x5A));
}

TEST_F(CardListingTest, EveryTokenOfEveryModuleWithItsTexts) {
    // A second initialised token, which makes three slots in the store together with the fixture's
    // token and the free slot.
    Token second{"Seconda"};
    hsm.createToken(second);
    startBoth();

    auto cards = filled<TOLM_CARD>(50, 0x5A);
    // Two tokens and the free slot, once through each module.
    ASSERT_EQ(listCards(cards), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(cards[i].ProductName, "Vellumark");
        // Module order, then the module's slot order.
        EXPECT_STREQ(cards[i].TokenIndex, i < 3 ? "0" : "1");
        EXPECT_STREQ(cards[i].ModuleName, i < 3 ? "SoftHSM" : "Carta");
        // The second module name field repeats the first.
        EXPECT_STREQ(cards[i].ModuleName2, cards[i].ModuleName);
        // Label and serial keep their full fixed widths, 32 and 16 characters, padding included.
        EXPECT_EQ(strlen(cards[i].TokenLabel), 32u);
        EXPECT_EQ(strlen(cards[i].TokenSerial), 16u);
    }
    // Each initialised token is found under both token indices with the same slot id.
    for (const char* index : {"0", "1"}) {
        for (const Token* t : {&token, &second}) {
            SCOPED_TRACE(std::string(index) + " " + t->label);
            const TOLM_CARD* card = findCard(cards, 6, t->label, index);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->SlotId, slotOf(t->label));
        }
    }
    // The free slot also appears under the test module's index.
    EXPECT_NE(freeSlot(cards, 6, "1"), "");
    // Exactly six records were written, so the seventh keeps its fill bytes.
    EXPECT_TRUE(untouched(cards[6], 0x5A));

    // The same records again, byte for byte.
    std::vector<TOLM_CARD> first(cards.begin(), cards.begin() + 6);
    ASSERT_EQ(listCards(cards), 6);
    // The comparison covers six whole records, padding included, so both listings must write
    // identical bytes.
    EXPECT_EQ(memcmp(first.data(), cards.data(), 6 * sizeof(TOLM_CARD)), 0);
    // Listing cards must leave the test module with no session and no login.
    expectNoSession();
}

TEST_F(CardListingTest, TokenInformationDecidesWhatIsListedAndHow) {
    // Each case rewrites one token-information field of the test module's token and says whether
    // that token should still be listed.
    struct Rewrite {
        const char* name;
        const char* field;
        std::string value;
        bool listed;
    };
    // Only a manufacturer beginning with "N/A" in that case drops the token, so "NA" and
    // lower-case "n/a" are still listed. The full-width label and serial cases check that a value
    // filling its whole field comes back intact.
    const Rewrite cases[] = {
        {"manufacturer N/A", "manufacturer", "N/A", false},
        {"manufacturer N/A and more", "manufacturer", "N/A Card Maker", false},
        {"manufacturer NA", "manufacturer", "NA", true},
        {"manufacturer n/a", "manufacturer", "n/a", true},
        {"label of 32 characters", "label", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", true},
        {"serial of 16 characters", "serial", "0123456789ABCDEF", true},
        {"serial of zeros", "serial", "0000000000000000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fault module per case, named case0, case1 and so on after its position in cases,
        // so one rewrite never reaches the next case.
        FaultModule module(dir.path(), std::string("case") + std::to_string(&c - cases));
        module.rewriteToken(token.label, c.field, c.value);
        // With this module alone, count is 1 when only the free slot is listed and 2 when the
        // token is listed too.
        writeList({{"Carta", module.path()}});
        ASSERT_EQ(start(), TOLM_OK);
        auto cards = filled<TOLM_CARD>(50, 0x5A);
        // The free slot is always there.
        int count = listCards(cards);
        ASSERT_EQ(count, c.listed ? 2 : 1);
        const TOLM_CARD* card = nullptr;
        for (int i = 0; i < count; ++i)
            if (cards[i].SlotId == slot()) card = &cards[i];
        EXPECT_EQ(card != nullptr, c.listed);
        // A rewritten 32-character label must come back as the whole field. Otherwise the store's
        // label padded to 32 characters is expected.
        if (card != nullptr) {
            std::string field = c.field;
            // Exactly the field's width: nothing of the next field follows.
            EXPECT_EQ(card->TokenLabel, field == "label" ? c.value : padded(token.label, 32));
            if (field == "serial") {
                EXPECT_EQ(card->TokenSerial, c.value);
            }
        }
        // Terminate before the next case, so start() loads that case's module list.
        Tolm_Terminate();
    }
}

TEST_F(CardListingTest, ModuleThatCannotTellIsLeftOut) {
    startBoth();
    auto cards = filled<TOLM_CARD>(50, 0x5A);
    // Either failure hides every record of the test module, leaving only SoftHSM2's token and free
    // slot.
    for (const char* function : {"C_GetTokenInfo", "C_GetSlotList"}) {
        SCOPED_TRACE(function);
        // The named function returns CKR_DEVICE_ERROR until clearFault is called.
        fault.failWith(function, CKR_DEVICE_ERROR);
        ASSERT_EQ(listCards(cards), 2);
        EXPECT_STREQ(cards[0].ModuleName, "SoftHSM");
        EXPECT_STREQ(cards[1].ModuleName, "SoftHSM");
        fault.clearFault(function);
    }
    // With the fault cleared, the test module's two records return, for 4 in all, so the failure
    // has no lasting effect on later listings.
    EXPECT_EQ(listCards(cards), 4);
}

TEST_F(CardListingTest, LongModuleNamesAreCutTo128Characters) {
    std::string name;
    while (name.size() < 300) name += "Modulo" + std::to_string(name.size());
    writeList({{name, fault.path()}});
    ASSERT_EQ(start(), TOLM_OK);
    auto cards = filled<TOLM_CARD>(50, 0x5A);
    ASSERT_EQ(listCards(cards), 2);
    // Both name fields hold only the first 128 characters.
    EXPECT_EQ(std::string(cards[0].ModuleName), name.substr(0, 128));
    EXPECT_EQ(std::string(cards[0].ModuleName2), name.substr(0, 128));
}

TEST_F(CardListingTest, NeverWritesAFiftyFirstRecord) {
    // Twelve tokens and the free slot through four modules: 52 tokens.
    for (int i = 1; i < 12; ++i) hsm.createToken(Token{"Carta" + std::to_string(i)});
    // Two more instances of the test module, each loaded as its own module, for four modules in
    // all.
    FaultModule more1(dir.path(), "more1"), more2(dir.path(), "more2");
    writeList({{"SoftHSM", kSoftHsmModule}, {"Carta", fault.path()}, {"More1", more1.path()}, {"More2", more2.path()}});
    ASSERT_EQ(start(), TOLM_OK);

    // Room for 51 records, so a write past the bound would show in cards[50].
    auto cards = filled<TOLM_CARD>(51, 0x5A);
    // Each module lists 13 records. Three full modules give 39, so the last 11 come from the
    // fourth module, index "3".
    ASSERT_EQ(listCards(cards), 50);
    for (int i = 0; i < 50; ++i) EXPECT_STREQ(cards[i].ProductName, "Vellumark") << i;
    EXPECT_STREQ(cards[49].TokenIndex, "3");
    EXPECT_TRUE(untouched(cards[50], 0x5A));
}

// ---------------------------------------------------------------------------

TEST_F(CardCertsTest, CertificatesWithTrustedAndUntrustedIssuers) {
    // Without the test anchor no signed root database exists, and the trusted case cannot be told
    // apart from the untrusted one.
    if (!installRootDb()) GTEST_SKIP() << "built without the test anchor";
    const Pki& p = pki();
    // Only the trusted signer gets a private key, and both certificates are still listed.
    hsm.importCertificate(token, "01", "firma", p.trustedSigner.certDer());
    hsm.importPrivateKey(token, "01", "firma", p.trustedSigner.keyDer());
    hsm.importCertificate(token, "02", "altra", p.untrustedSigner.certDer());
    startBoth();

    auto certs = filled<TOLM_CERT>(50, 0x5A);
    // Two records, one per certificate object. The private key object adds none.
    ASSERT_EQ(listCerts(slot(), carta(), certs), 2);
    const TOLM_CERT* trusted = findCert(certs, 2, "Rossi Mario");
    const TOLM_CERT* untrusted = findCert(certs, 2, "Bianchi Anna");
    ASSERT_NE(trusted, nullptr);
    ASSERT_NE(untrusted, nullptr);
    // The trusted signer's record is expected to carry root mark 1 and nick name "01", and the
    // other root's signer 0 and "02". Both are compared byte for byte.
    TOLM_CERT expected = expectedRecord(p.trustedSigner.cert(), 1, "01");
    EXPECT_EQ(memcmp(trusted, &expected, sizeof expected), 0);
    expected = expectedRecord(p.untrustedSigner.cert(), 0, "02");
    EXPECT_EQ(memcmp(untrusted, &expected, sizeof expected), 0);
    // Only two records were written, so the third keeps its fill bytes.
    EXPECT_TRUE(untouched(certs[2], 0x5A));
    expectNoSession();

    // Through SoftHSM2 itself the same.
    ASSERT_EQ(listCerts(slot(), "0", certs), 2);
    EXPECT_EQ(findCert(certs, 2, "Rossi Mario")->CertRootOk, 1);
}

TEST_F(CardCertsTest, CardsWithoutCertificatesToList) {
    hsm.importCertificate(token, "01", "firma", pki().trustedSigner.certDer());
    Token empty{"Vuota"};
    hsm.createToken(empty);
    startBoth();
    auto cards = filled<TOLM_CARD>(50, 0x5A);
    // The slot id of the token without initialisation is taken from the listing under the test
    // module's index.
    int count = listCards(cards);
    std::string uninitialised = freeSlot(cards, count, carta());
    ASSERT_NE(uninitialised, "");
    const std::string slotText = slot();

    struct Case {
        const char* name;
        std::string slotId;
        const char* tokenIndex;
        bool nullSlot;
    };
    // Every case expects TOLM_NOT_STARTED with the array untouched, whether the token holds no
    // certificates or the address names no token.
    const Case cases[] = {
        {"token without certificates", slotOf(empty.label), carta(), false},
        {"uninitialised token", uninitialised, carta(), false},
        {"slot that does not exist", std::to_string(ULONG_MAX), carta(), false},
        {"token index past the modules", slot(), "2", false},
        {"negative token index", slot(), "-1", false},
        {"no token index", slot(), nullptr, false},
        {"no slot id", "", carta(), true},
        // The card texts swapped: the slot id is no token index.
        {"slot and index swapped", carta(), slotText.c_str(), false},
    };
    // After each case the test module must hold no session, including for addresses that name no
    // token.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto certs = filled<TOLM_CERT>(50, 0x5A);
        TOLM_CERT* array = certs.data();
        // The null slot id case passes a null pointer, because c.slotId.c_str() is never null.
        EXPECT_EQ(Tolm_ListCardCerts(c.nullSlot ? nullptr : c.slotId.c_str(), c.tokenIndex, 0, &array),
                  TOLM_NOT_STARTED);
        EXPECT_TRUE(untouched(certs[0], 0x5A));
        expectNoSession();
    }
    // No array to write to.
    TOLM_CERT* none = nullptr;
    // With the engine started, a null array pointer and a null pointer address get the same
    // refusal, for both listings.
    EXPECT_EQ(Tolm_ListCardCerts(slot().c_str(), carta(), 0, &none), TOLM_NOT_STARTED);
    EXPECT_EQ(Tolm_ListCardCerts(slot().c_str(), carta(), 0, nullptr), TOLM_NOT_STARTED);
    TOLM_CARD* noCards = nullptr;
    EXPECT_EQ(Tolm_ListCards(&noCards), TOLM_NOT_STARTED);
    EXPECT_EQ(Tolm_ListCards(nullptr), TOLM_NOT_STARTED);
}

TEST_F(CardCertsTest, SearchFailuresEndTheSearchAndCloseTheSession) {
    hsm.importCertificate(token, "01", "firma", pki().trustedSigner.certDer());
    startCarta();
    // searchesEnded is the number of C_FindObjectsFinal calls the failure should cause: one only
    // when C_FindObjectsInit succeeded and a search was under way.
    struct Case {
        const char* function;
        CK_RV rv;
        unsigned long searchesEnded;
    };
    const Case cases[] = {
        {"C_OpenSession", CKR_SESSION_COUNT, 0},
        {"C_FindObjectsInit", CKR_DEVICE_ERROR, 0},
        {"C_FindObjects", CKR_DEVICE_ERROR, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // The counter runs over the whole test, so the check uses the difference from before this
        // call.
        unsigned long ended = fault.calls("C_FindObjectsFinal");
        fault.failWith(c.function, c.rv);
        auto certs = filled<TOLM_CERT>(50, 0x5A);
        EXPECT_EQ(listCerts(slot(), "0", certs), TOLM_NOT_STARTED);
        EXPECT_TRUE(untouched(certs[0], 0x5A));
        EXPECT_EQ(fault.calls("C_FindObjectsFinal") - ended, c.searchesEnded);
        expectNoSession();
        fault.clearFault(c.function);
    }
    // With every fault cleared, the one imported certificate is listed, so no failure stays in
    // effect.
    auto certs = filled<TOLM_CERT>(50, 0x5A);
    EXPECT_EQ(listCerts(slot(), "0", certs), 1);
    expectNoSession();
}

TEST_F(CardCertsTest, FiftyCertificatesAreListedFiftyOneAreNot) {
    startCarta();
    std::string der = pki().trustedSigner.certDer();
    // Fifty objects share one DER value but have distinct key ids, k0 to k49.
    std::vector<CertObject> objects;
    for (int i = 0; i < 50; ++i) objects.push_back({"k" + std::to_string(i), der});
    createCertificates(cartaModule(), hsm.slotOf(token.label), token.pin, objects);

    // Room for 51 records, so a 51st written record would show.
    auto certs = filled<TOLM_CERT>(51, 0x5A);
    ASSERT_EQ(listCerts(slot(), "0", certs), 50);
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) ids.insert(certs[i].NickName);
    // Fifty distinct nick names, so each object appears exactly once.
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids.count("k0") + ids.count("k49"), 2u);
    EXPECT_TRUE(untouched(certs[50], 0x5A));
    expectNoSession();

    // A 51st object makes the whole listing fail, and none of the 51 records is written, not even
    // the first 50.
    createCertificates(cartaModule(), hsm.slotOf(token.label), token.pin, {{"k50", der}});
    certs = filled<TOLM_CERT>(51, 0x5A);
    EXPECT_EQ(listCerts(slot(), "0", certs), TOLM_NOT_STARTED);
    for (const auto& record : certs) EXPECT_TRUE(untouched(record, 0x5A));
    expectNoSession();
}

TEST_F(CardCertsTest, KeyIdsUpTo67BytesBecomeTheNickName) {
    struct Case {
        const char* commonName;
        std::string id;
        std::string nickName;
    };
    // The cases expect a key id to become the nick name only up to 67 bytes. A 68-byte id, an
    // empty id and a binary id containing a NUL all give an empty nick name.
    const Case cases[] = {
        {"one byte", "7", "7"},
        {"67 bytes", std::string(67, 'a'), std::string(67, 'a')},
        {"68 bytes", std::string(68, 'b'), ""},
        {"empty", "", ""},
        {"binary with a NUL", std::string("\x01\x00\x02", 3), ""},
    };
    startCarta();
    std::vector<CertObject> objects;
    std::vector<testkit::Credential> issued;
    for (const auto& c : cases) {
        // Each certificate's CN is its case's name, so records can be matched to cases whatever
        // the listing order.
        testkit::CertSpec spec;
        spec.subject = {{"CN", c.commonName}};
        issued.push_back(pki().untrustedRoot.issue(spec));
        objects.push_back({c.id, issued.back().certDer()});
    }
    createCertificates(cartaModule(), hsm.slotOf(token.label), token.pin, objects);

    auto certs = filled<TOLM_CERT>(50, 0x5A);
    ASSERT_EQ(listCerts(slot(), "0", certs), 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commonName);
        const TOLM_CERT* record = findCert(certs, 5, c.commonName);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->NickName, c.nickName);
        EXPECT_EQ(record->CrlStatus, TOLM_CRL_NOT_CHECKED);
        EXPECT_EQ(record->OcspStatus, TOLM_OCSP_NOT_CHECKED);
    }
}

TEST_F(CardCertsTest, UnreadableCertificatesLeaveClearedRecords) {
    startCarta();
    std::string der = pki().trustedSigner.certDer();
    // One valid certificate, one value that is no certificate, and the first half of a valid DER.
    createCertificates(cartaModule(), hsm.slotOf(token.label), token.pin,
                       {{"01", der}, {"02", "not a certificate"}, {"03", der.substr(0, der.size() / 2)}});

    // The array still holds an earlier listing's certificates.
    std::vector<TOLM_CERT> certs(50);
    // Every record starts with a real certificate and nick name "old", so a record skipped instead
    // of cleared would show stale content.
    for (auto& record : certs) {
        halvard::cert::fillCertRecord(&record, pki().untrustedSigner.cert());
        strcpy(record.NickName, "old");
    }
    // Unreadable objects are still counted. Three records are expected, and the two unreadable
    // ones must be zeroed except for their revocation statuses.
    ASSERT_EQ(listCerts(slot(), "0", certs), 3);
    int listed = 0, cleared = 0;
    for (int i = 0; i < 3; ++i) {
        if (isClearedListedRecord(certs[i])) ++cleared;
        if (std::string(certs[i].CommonName) == "Rossi Mario" && std::string(certs[i].NickName) == "01") ++listed;
    }
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(cleared, 2);
    expectNoSession();
}

TEST_F(CardCertsTest, AttributesTheModuleCannotGive) {
    std::string der = pki().trustedSigner.certDer();
    // result is the expected return value, and listed is how many of the two records hold the
    // certificate; the rest must be cleared.
    struct Case {
        const char* name;
        void (*breakIt)(FaultModule&);
        int result;
        int listed;  // records filled; the others must be cleared
    };
    // Per these cases, an unusable value length leaves each record cleared but still counted,
    // while an unreadable key id fails the whole listing.
    const Case cases[] = {
        {"value length unavailable", [](FaultModule& m) { m.reportLength(CKA_VALUE, CK_UNAVAILABLE_INFORMATION); }, 2,
         0},
        {"value length absurd", [](FaultModule& m) { m.reportLength(CKA_VALUE, CK_ULONG(1) << 40); }, 2, 0},
        {"value length one past the bound", [](FaultModule& m) { m.reportLength(CKA_VALUE, 1024 * 1024 + 1); }, 2, 0},
        {"key id length unavailable", [](FaultModule& m) { m.reportLength(CKA_ID, CK_UNAVAILABLE_INFORMATION); },
         TOLM_NOT_STARTED, 0},
        // Four reads for the first object (value and key id, each length and
        // bytes); the second object's value read is refused.
        {"second value refused", [](FaultModule& m) { m.failWith("C_GetAttributeValue", CKR_DEVICE_ERROR, 4); }, 2, 1},
        {"second key id refused", [](FaultModule& m) { m.failWith("C_GetAttributeValue", CKR_ATTRIBUTE_SENSITIVE, 6); },
         TOLM_NOT_STARTED, 1},
    };
    hsm.importCertificate(token, "01", "uno", der);
    hsm.importCertificate(token, "02", "due", der);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh module per case, so the injected lengths and the numbered call fault start from
        // a clean count.
        FaultModule module(dir.path(), std::string("case") + std::to_string(&c - cases));
        writeList({{"Carta", module.path()}});
        ASSERT_EQ(start(), TOLM_OK);
        // The fault is installed after start, so loading the module is unaffected.
        c.breakIt(module);
        auto certs = filled<TOLM_CERT>(50, 0x5A);
        EXPECT_EQ(listCerts(slot(), "0", certs), c.result);
        int listed = 0, cleared = 0;
        for (int i = 0; i < 2; ++i) {
            if (isClearedListedRecord(certs[i])) ++cleared;
            if (std::string(certs[i].CommonName) == "Rossi Mario") ++listed;
        }
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(cleared, 2 - c.listed);
        // At most two records may be written, so the third keeps its fill bytes in every case.
        EXPECT_TRUE(untouched(certs[2], 0x5A));
        ostrova_fault_counters counters = module.counters();
        // Every outcome, failing or not, must close the session it opened.
        EXPECT_EQ(counters.openSessions, 0u);
        Tolm_Terminate();
    }
}

}  // namespace
}  // namespace cardtest
