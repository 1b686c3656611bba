// The card road in a real JVM: init, the log, the card XML against the
// library's own listing, saveCertsToFile, and the cases around them (no
// user folder, the static form of the class, retriveCert without init, the
// serial rule).
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "card_records.h"
#include "engine_fixture.h"
#include "fault_module_kit.h"
#include "halvard.h"
#include "malvoc_fixture.h"
#include "rootdb_kit.h"
#include "xml_text.h"

namespace malvoctest {
namespace {

// Every document the bridge returns must begin with this declaration, for an empty card list as
// well.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Each CERT element's attributes must carry exactly these names in exactly this order:
// checkDocument compares the whole list at once, so a missing, extra or moved attribute fails.
const std::vector<std::string> kAttributeOrder = {"SlotName",
                                                  "TokenName",
                                                  "NickName",
                                                  "CACommonName",
                                                  "CertPolicyId",
                                                  "CertRootOk",
                                                  "CertSignOk",
                                                  "CertValidOk",
                                                  "CommonName",
                                                  "CountryName",
                                                  "DateOfBirth",
                                                  "DnQualifier",
                                                  "DomainComponentName",
                                                  "Email",
                                                  "FiscalCode",
                                                  "GivenName",
                                                  "Issuer",
                                                  "KeyID",
                                                  "LocalityName",
                                                  "NotAfter",
                                                  "NotBefore",
                                                  "NtpOk",
                                                  "OrgName",
                                                  "OrgUnitName",
                                                  "PolicyID",
                                                  "Pseudonym",
                                                  "SerialNumber",
                                                  "StateName",
                                                  "Subject",
                                                  "SurName",
                                                  "Title",
                                                  "Type"};

// A card from the library's listing together with its certificates, as expectedSkeleton and
// checkDocument need them.
struct ListedCard {
    TOLM_CARD card;
    std::vector<TOLM_CERT> certs;  // empty when the listing failed
};

// The library's own listing of the root's cards, in this process.
std::vector<ListedCard> listInProcess(const std::string& root) {
    // Starts the library on the same root the JVM used, so both listings see the same token list
    // and modules.
    testkit::pkcs11::StartedEngine engine(root);
    // Both arrays have room for 50 entries and the library gets the address of the array's
    // pointer; a count of zero or less leaves the result empty.
    std::vector<TOLM_CARD> cards(50);
    TOLM_CARD* cardArray = cards.data();
    const int cardCount = Tolm_ListCards(&cardArray);
    std::vector<ListedCard> listed;
    for (int i = 0; i < cardCount; ++i) {
        // The bridge lists a card whose serial has at least 3 characters and
        // is not sixteen zeros.
        const std::string serial = fieldText(cards[i].TokenSerial);
        // For example "12" and "0000000000000000" are skipped, "123" is kept.
        if (serial.size() < 3 || serial == "0000000000000000") continue;
        ListedCard entry{cards[i], {}};
        std::vector<TOLM_CERT> certs(50);
        TOLM_CERT* certArray = certs.data();
        const int certCount = Tolm_ListCardCerts(fieldText(cards[i].SlotId).c_str(),
                                                 fieldText(cards[i].TokenIndex).c_str(), 0, &certArray);
        // A zero or negative count leaves certs empty, and the card then appears as an empty CARD
        // element.
        for (int j = 0; j < certCount; ++j) entry.certs.push_back(certs[j]);
        listed.push_back(entry);
    }
    return listed;
}

// What the document's structure must be for these cards.
std::string expectedSkeleton(const std::vector<ListedCard>& cards) {
    // No listed card gives a self-closing CARDS element rather than an open and close pair.
    if (cards.empty()) return std::string(kDeclaration) + "<CARDS/>\n";
    std::string text = std::string(kDeclaration) + "<CARDS>";
    for (const ListedCard& c : cards) {
        text += "<CARD SERIAL=\"" + fieldText(c.card.TokenSerial) + "\"";
        if (c.certs.empty()) {
            text += "/>";
            continue;
        }
        text += ">";
        // Each certificate becomes a bare <CERT/> here; its attributes are checked one by one in
        // checkDocument.
        for (size_t j = 0; j < c.certs.size(); ++j) text += "<CERT/>";
        text += "</CARD>";
    }
    return text + "</CARDS>\n";
}

// A field as the Java caller must see it: its bytes read sequence by
// sequence as UTF-8, else as ISO-8859-1.
template <size_t N>
std::string seen(const char (&field)[N]) {
    return utf8(utf16(fieldText(field)));
}

std::map<std::string, std::string> expectedValues(const TOLM_CARD& card, const TOLM_CERT& c) {
    // Any non-zero flag reads as "true", zero as "false"; a Type of NUL gives an empty value, any
    // other character a one-character one.
    auto flag = [](int32_t value) { return std::string(value != 0 ? "true" : "false"); };
    return {
        {"SlotName", seen(card.SlotId)},
        {"TokenName", seen(card.TokenIndex)},
        {"NickName", seen(c.NickName)},
        {"CACommonName", seen(c.CACommonName)},
        {"CertPolicyId", seen(c.CertPolicyId)},
        {"CertRootOk", flag(c.CertRootOk)},
        {"CertSignOk", flag(c.CertSignOk)},
        {"CertValidOk", flag(c.CertValidOk)},
        {"CommonName", seen(c.CommonName)},
        {"CountryName", seen(c.CountryName)},
        {"DateOfBirth", seen(c.DateOfBirth)},
        {"DnQualifier", seen(c.DnQualifier)},
        {"DomainComponentName", seen(c.DomainComponentName)},
        {"Email", seen(c.Email)},
        {"FiscalCode", seen(c.FiscalCode)},
        {"GivenName", seen(c.GivenName)},
        {"Issuer", seen(c.Issuer)},
        {"KeyID", seen(c.KeyID)},
        {"LocalityName", seen(c.LocalityName)},
        {"NotAfter", seen(c.NotAfter)},
        {"NotBefore", seen(c.NotBefore)},
        {"NtpOk", flag(c.NtpOk)},
        {"OrgName", seen(c.OrgName)},
        {"OrgUnitName", seen(c.OrgUnitName)},
        {"PolicyID", seen(c.PolicyID)},
        {"Pseudonym", seen(c.Pseudonym)},
        {"SerialNumber", seen(c.SerialNumber)},
        {"StateName", seen(c.StateName)},
        {"Subject", seen(c.Subject)},
        {"SurName", seen(c.SurName)},
        {"Title", seen(c.Title)},
        {"Type", c.Type != '\0' ? std::string(1, c.Type) : std::string()},
    };
}

std::string rawValue(const RawAttributes& attributes, const std::string& name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return value;
    // A placeholder no real value is expected to equal, so an absent attribute fails the
    // comparison with a readable message.
    return "<missing>";
}

// The whole document checked against the library's listing, attribute by
// attribute; the CERT elements' attributes.
std::vector<RawAttributes> checkDocument(const std::string& xml, const std::vector<ListedCard>& cards) {
    // EXPECT rather than ASSERT, so a structure mismatch still lets the attribute checks below
    // report.
    EXPECT_EQ(skeleton(xml), expectedSkeleton(cards));
    const std::vector<RawAttributes> elements = certElements(xml);
    size_t e = 0;
    for (const ListedCard& c : cards) {
        for (const TOLM_CERT& cert : c.certs) {
            // With fewer CERT elements than listed certificates the walk stops rather than read
            // past the end; the skeleton check above has already reported the mismatch.
            if (e >= elements.size()) return elements;
            const RawAttributes& attributes = elements[e++];
            std::vector<std::string> names;
            for (const auto& attribute : attributes) names.push_back(attribute.first);
            EXPECT_EQ(names, kAttributeOrder);
            const auto expected = expectedValues(c.card, cert);
            // Each raw value is unescaped before the comparison; a name outside the expected map
            // makes at() throw, which the test reports as a failure.
            for (const auto& [name, raw] : attributes) EXPECT_EQ(unescapeXml(raw), expected.at(name)) << name;
        }
    }
    return elements;
}

TEST_F(MalvocTest, CardRoadListsSavesAndLogs) {
    SKIP_WITHOUT_TEST_TRUST();
    const std::string slot = cardSlot();
    // A folder name with a UTF-8 ü checks that traceInit's path reaches the file system as the
    // same bytes.
    const std::string logFolder = home_.work("log-\xC3\xBC");
    ASSERT_EQ(mkdir(logFolder.c_str(), 0700), 0);
    // A path of 1101 characters, long enough that traceInit must refuse it (answer 2).
    const std::string longFolder = "/" + std::string(1100, 'd');
    // ü and U+1D11E, a character that needs a surrogate pair in Java and four bytes in UTF-8.
    const std::string saved = home_.work("certificato-\xC3\xBC-\xF0\x9D\x84\x9E.der");
    std::u16string lone = utf16(home_.work("x"));
    // A high surrogate followed by 'y', not by a low one: a lone surrogate, written as '?', so the
    // file becomes "x?y.der".
    lone += u'\xD800';
    lone += u"y.der";
    std::u16string withNul = utf16(home_.work("a"));
    // A U+0000 in the middle: the call must fail and nothing named "a" may appear.
    withNul += u'\0';
    withNul += u"b.der";
    const std::string pin = card().pin;

    const JvmRun r = run({
        {"init", {}},
        {"traceInit", {logFolder, "3"}},
        {"traceInit", {longFolder, "3"}},
        {"retriveCert", {}},
        {"saveCertsToFile", {"0", kCardKeyId, slot, pin, saved, kNull}},
        {"saveCertsToFile", {"0", kCardKeyId, slot, pin, Param::units(lone), kNull}},
        {"saveCertsToFile", {"0", kCardKeyId, slot, pin, Param::units(withNul), kNull}},
        {"release", {}},
        {"release", {}},
    });
    ASSERT_EQ(r.answers.size(), 9u);
    EXPECT_EQ(r.answers[0].number(), TOLM_OK);
    EXPECT_EQ(r.answers[1].number(), TOLM_OK);
    EXPECT_EQ(r.answers[2].number(), TOLM_FAIL) << "a log path that does not fit is refused";
    EXPECT_EQ(r.answers[4].number(), TOLM_OK);
    EXPECT_EQ(r.answers[5].number(), TOLM_OK);
    EXPECT_EQ(r.answers[6].number(), TOLM_FAIL) << "a path with U+0000 would name a shorter one";
    // Both releases answer TOLM_OK, so a release after a release is accepted.
    EXPECT_EQ(r.answers[7].number(), TOLM_OK);
    EXPECT_EQ(r.answers[8].number(), TOLM_OK);

    // The document, against the library's own listing of the same cards.
    ASSERT_EQ(r.answers[3].kind, "str");
    const std::string& xml = r.answers[3].text;
    // The trailing '/' matches the root form the bridge itself uses.
    const std::vector<ListedCard> cards = listInProcess(home_.root() + "/");
    ASSERT_FALSE(cards.empty());
    const std::vector<RawAttributes> elements = checkDocument(xml, cards);
    // Exactly one CERT element across all cards in the document.
    ASSERT_EQ(elements.size(), 1u) << xml;
    const RawAttributes& cert = elements[0];
    // The raw text: UTF-8 names arrive as their characters, ISO-8859-1
    // bytes as theirs, markup escaped.
    EXPECT_EQ(rawValue(cert, "CommonName"), "Niccol\xC3\xB2 Rossi \xF0\x9D\x84\x9E &lt;&amp;&gt;");
    EXPECT_EQ(rawValue(cert, "LocalityName"), "Forl\xC3\xAC");
    EXPECT_EQ(rawValue(cert, "OrgName"), "Societ\xC3\xA0 &quot;Uno&quot; &amp; Due");
    EXPECT_EQ(rawValue(cert, "GivenName"), "Niccol\xC3\xB2");
    EXPECT_EQ(rawValue(cert, "SlotName"), slot);
    // TokenName carries the card's token index, here "0".
    EXPECT_EQ(rawValue(cert, "TokenName"), "0");
    EXPECT_EQ(rawValue(cert, "NickName"), kCardKeyId);
    EXPECT_EQ(rawValue(cert, "CertRootOk"), "true");
    EXPECT_EQ(rawValue(cert, "CertSignOk"), "false");
    // The empty card is an empty CARD element; the listed one names its serial.
    const std::string vuotaSerial = [&] {
        for (const ListedCard& c : cards)
            if (fieldText(c.card.TokenLabel).rfind("Vuota", 0) == 0) return fieldText(c.card.TokenSerial);
        return std::string("<none>");
    }();
    EXPECT_NE(xml.find("<CARD SERIAL=\"" + vuotaSerial + "\"/>"), std::string::npos) << xml;

    // saveCertsToFile wrote the certificate as imported, under the path the
    // Java text names (a lone surrogate as '?', as Java's encoder writes it).
    EXPECT_EQ(testkit::readFile(saved), cardCert().certDer());
    ASSERT_TRUE(testkit::fileExists(home_.work("x?y.der")));
    EXPECT_EQ(testkit::readFile(home_.work("x?y.der")), cardCert().certDer());
    // Nothing was written under the text before U+0000.
    EXPECT_FALSE(testkit::fileExists(home_.work("a")));

    // The log went to the first folder and stayed there.
    const std::string log = testkit::readFile(logFolder + "/jlog.log");
    // The log is "jlog.log" in the folder given to the first traceInit; the refused second call
    // left it there.
    EXPECT_NE(log.find(" INFO:\n\tFunction:traceInit\n\tMessage: Trace Inizializzato\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" DEBUG:\n\tFunction:retriveCert\n\tMessage: RECUPERO CERTIFICATI\n"), std::string::npos);
    // The card PIN passed to saveCertsToFile must appear nowhere in the log text.
    EXPECT_EQ(log.find(pin), std::string::npos) << "the PIN reached the log";
}

TEST_F(MalvocTest, RetriveCertStartsTheLibraryWithoutInit) {
    // No init before the first retriveCert: the listing must still name the card's certificate.
    const JvmRun r = run({{"retriveCert", {}}, {"retriveCert", {}}, {"release", {}}});
    ASSERT_EQ(r.answers.size(), 3u);
    const std::string expected = "<CERT SlotName=\"" + cardSlot() + "\" TokenName=\"0\" NickName=\"firma01\"";
    EXPECT_NE(r.answers[0].text.find(expected), std::string::npos) << r.answers[0].text;
    // The second call, on the library the first one started, must return the same document byte
    // for byte.
    EXPECT_EQ(r.answers[1].text, r.answers[0].text) << "a second listing on the started library";
    EXPECT_EQ(r.answers[2].number(), TOLM_OK);
}

TEST_F(MalvocTest, ClassWithStaticMethodsLinksToTheSameLibrary) {
    JvmOptions options;
    // Runs the form of the class whose native methods are static, with the same three calls.
    options.staticClass = true;
    const JvmRun r = run({{"init", {}}, {"retriveCert", {}}, {"release", {}}}, options);
    ASSERT_EQ(r.answers.size(), 3u);
    EXPECT_EQ(r.answers[0].number(), TOLM_OK);
    EXPECT_NE(r.answers[1].text.find("<CERT SlotName=\"" + cardSlot() + "\""), std::string::npos) << r.answers[1].text;
    EXPECT_EQ(r.answers[2].number(), TOLM_OK);
}

TEST_F(MalvocTest, CardsWithSixteenZerosAsSerialAreLeftOut) {
    // The same store through the test module, which shows "Firma" with a
    // serial of sixteen zeros.
    testkit::pkcs11::FaultModule module(home_.work(""), "zero");
    // The token named by card().label is shown with that serial through the fault module, and the
    // token list names only that module.
    module.rewriteToken(card().label, "serial", "0000000000000000");
    home_.writeTokenList({{"Zero", module.path()}});
    const JvmRun r = run({{"init", {}}, {"retriveCert", {}}, {"release", {}}});
    ASSERT_EQ(r.answers.size(), 3u);
    const std::string& xml = r.answers[1].text;
    EXPECT_EQ(xml.find("SERIAL=\"0000000000000000\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<CERT"), std::string::npos) << "the card with the certificate is the one left out";
    EXPECT_NE(xml.find("<CARD SERIAL=\""), std::string::npos) << "the other card is still listed: " << xml;
}

// A user id with no password database entry.
uid_t unknownUid() {
    // Searches 64000 to 64999; 0 marks none found, which the caller asserts against since 0 is
    // root.
    for (uid_t uid = 64000; uid < 65000; ++uid)
        if (getpwuid(uid) == nullptr) return uid;
    return 0;
}

TEST_F(MalvocTest, WithoutUserFolderInitFailsAndTheListIsEmpty) {
    // USERPROFILE and HOME unset, and a user the password database does not
    // know: no source of a user folder is left.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the JVM as an unknown user";
    const uid_t uid = unknownUid();
    ASSERT_NE(uid, 0u);
    testkit::TempDir results;
    // The unknown user must own the results folder to write its answers there.
    ASSERT_EQ(chown(results.path().c_str(), uid, uid), 0);
    JvmOptions options;
    options.resultsFolder = results.path();
    options.readableCopy = true;
    const std::string id = std::to_string(uid);
    // env removes HOME and USERPROFILE, then setpriv switches real and effective user and group to
    // the unknown id and drops supplementary groups before the JVM starts.
    options.prefix = {"env",           "-u", "HOME", "-u", "USERPROFILE", "setpriv", "--reuid=" + id, "--regid=" + id,
                      "--clear-groups"};
    const JvmRun r = run({{"init", {}}, {"retriveCert", {}}, {"release", {}}}, options);
    ASSERT_EQ(r.answers.size(), 3u);
    // init fails with no user folder, the listing is the empty document, and release still answers
    // TOLM_OK.
    EXPECT_EQ(r.answers[0].number(), TOLM_FAIL);
    EXPECT_EQ(r.answers[1].text, std::string(kDeclaration) + "<CARDS/>\n");
    EXPECT_EQ(r.answers[2].number(), TOLM_OK);
}

}  // namespace
}  // namespace malvoctest
