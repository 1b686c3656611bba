// fillCertRecord against certificates minted by the PKI kit: one table of
// certificates and the record fields they must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cert_test_util.h"

namespace {

using namespace testkit;
using certtest::plainSpec;
using certtest::recordOf;
using halvard::cert::certTimeText;

// The fields a case looks at; the rest must be at their presets.
struct Expect {
    // Names must be ones textField knows; an unknown name fails the case.
    std::vector<std::pair<std::string, std::string>> texts;  // field name -> text
    // Names must be ones intField knows.
    std::vector<std::pair<std::string, int>> ints;           // field name -> value
};

// Finds the name in a table of byte offsets into TOLM_CERT and reads the NUL-terminated char array
// at that offset. The table is built once, on the first call. An unknown name adds a test failure
// and gives "".
std::string textField(const TOLM_CERT& r, const std::string& name) {
    static const std::vector<std::pair<const char*, size_t>> fields = {
        {"CommonName", offsetof(TOLM_CERT, CommonName)},
        {"CountryName", offsetof(TOLM_CERT, CountryName)},
        {"CACommonName", offsetof(TOLM_CERT, CACommonName)},
        {"CertPolicyId", offsetof(TOLM_CERT, CertPolicyId)},
        {"DomainComponentName", offsetof(TOLM_CERT, DomainComponentName)},
        {"DnQualifier", offsetof(TOLM_CERT, DnQualifier)},
        {"DateOfBirth", offsetof(TOLM_CERT, DateOfBirth)},
        {"Email", offsetof(TOLM_CERT, Email)},
        {"FiscalCode", offsetof(TOLM_CERT, FiscalCode)},
        {"GivenName", offsetof(TOLM_CERT, GivenName)},
        {"Issuer", offsetof(TOLM_CERT, Issuer)},
        {"LocalityName", offsetof(TOLM_CERT, LocalityName)},
        {"NotBefore", offsetof(TOLM_CERT, NotBefore)},
        {"NotAfter", offsetof(TOLM_CERT, NotAfter)},
        {"NickName", offsetof(TOLM_CERT, NickName)},
        {"OrgName", offsetof(TOLM_CERT, OrgName)},
        {"OrgUnitName", offsetof(TOLM_CERT, OrgUnitName)},
        {"Pseudonym", offsetof(TOLM_CERT, Pseudonym)},
        {"PolicyID", offsetof(TOLM_CERT, PolicyID)},
        {"Subject", offsetof(TOLM_CERT, Subject)},
        {"StateName", offsetof(TOLM_CERT, StateName)},
        {"SerialNumber", offsetof(TOLM_CERT, SerialNumber)},
        {"SurName", offsetof(TOLM_CERT, SurName)},
        {"Title", offsetof(TOLM_CERT, Title)},
        {"KeyID", offsetof(TOLM_CERT, KeyID)},
    };
    // Linear search over the table. The record's address plus the field's offset is the start of
    // that field's char array.
    for (const auto& [n, off] : fields) {
        if (name == n) return std::string(reinterpret_cast<const char*>(&r) + off);
    }
    ADD_FAILURE() << "no text field " << name;
    return std::string();
}

// Unlike textField, this table is rebuilt on each call because it copies the record's current int
// values. An unknown name adds a failure and returns 0.
int intField(const TOLM_CERT& r, const std::string& name) {
    const std::vector<std::pair<const char*, int>> fields = {
        {"CertSignOk", r.CertSignOk},
        {"CertValidOk", r.CertValidOk},
        {"CertRootOk", r.CertRootOk},
        {"CrlStatus", r.CrlStatus},
        {"NtpOk", r.NtpOk},
        {"OcspStatus", r.OcspStatus},
        {"NonRepudiationOnly", r.NonRepudiationOnly},
        {"CertVersion", r.CertVersion},
        {"QcCompliance", r.QcCompliance},
        {"QcLimitCurrency", r.QcLimitCurrency},
        {"QcLimitAmount", r.QcLimitAmount},
        {"QcLimitExponent", r.QcLimitExponent},
        {"QcRetentionPeriod", r.QcRetentionPeriod},
        {"QcSSCD", r.QcSSCD},
        {"Type", r.Type},
    };
    for (const auto& [n, v] : fields) {
        if (name == n) return v;
    }
    ADD_FAILURE() << "no int field " << name;
    return 0;
}

// Compares the named fields; for the ones a case leaves out, the check
// fields and the never-written ones must be 0/empty.
void expectRecord(const TOLM_CERT& r, const Expect& e) {
    // Only the fields the case names are compared, each failure tagged with its field name.
    for (const auto& [name, text] : e.texts) EXPECT_EQ(textField(r, name), text) << name;
    for (const auto& [name, value] : e.ints) EXPECT_EQ(intField(r, name), value) << name;
    // These check and status fields must be 0 in every record built here, whatever the case lists.
    for (const char* name : {"CertSignOk", "CertValidOk", "CertRootOk", "CrlStatus", "NtpOk", "OcspStatus", "Type"}) {
        EXPECT_EQ(intField(r, name), 0) << name;
    }
    // These three text fields are never filled from a kit certificate, so they must stay empty.
    for (const char* name : {"CertPolicyId", "NickName", "KeyID"}) EXPECT_EQ(textField(r, name), "") << name;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

// Big-endian UTF-16 / UTF-32 of ASCII-or-BMP text given as code points.
std::string utf16be(const std::vector<unsigned> codePoints) {
    // Two bytes per code point, high byte first. Only code points up to 0xFFFF fit: 0xF2 becomes
    // 00 F2.
    std::string out;
    for (unsigned cp : codePoints) {
        out += static_cast<char>(cp >> 8);
        out += static_cast<char>(cp & 0xFF);
    }
    return out;
}
// Four bytes per code point, from bits 31..24 down to 7..0: 0x20AC becomes 00 00 20 AC.
std::string utf32be(const std::vector<unsigned> codePoints) {
    std::string out;
    for (unsigned cp : codePoints) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((cp >> shift) & 0xFF);
    }
    return out;
}

// One table row: a factory for the certificate's spec and the record fields that certificate must
// give.
struct Case {
    const char* name;
    std::function<CertSpec()> spec;
    Expect expect;
};

// Each spec is minted into a certificate, turned into a record by recordOf, and checked field by
// field with expectRecord.
TEST(CertRecord, FieldsOfKitCertificates) {
    const std::vector<Case> cases = {
        {"italian qualified signer",
         [] {
             // Besides the names and fiscal code set here, the expected record lists the country,
             // organization, dnQualifier and date of birth that signerSpec supplies.
             CertSpec s = signerSpec("MARIO", "ROSSI", "IT:RSSMRA80B29H501U");
             // The two serial bytes 01 A2 must print as "01A2", keeping the zero digit of the
             // first byte.
             s.serial = der::fromHex("01A2");
             // utc(2020, 1, 2, 3, 4, 5) must come back as the 15-character text "20200102030405Z".
             s.notBefore = utc(2020, 1, 2, 3, 4, 5);
             s.notAfter = utc(2023, 1, 2, 3, 4, 5);
             return s;
         },
         {{{"CommonName", "ROSSI MARIO"},
           {"CountryName", "IT"},
           {"GivenName", "MARIO"},
           {"SurName", "ROSSI"},
           {"FiscalCode", "IT:RSSMRA80B29H501U"},
           {"DnQualifier", "12345678"},
           {"OrgName", "Ostrova Test"},
           {"DateOfBirth", "19800229000000Z"},
           {"NotBefore", "20200102030405Z"},
           {"NotAfter", "20230102030405Z"},
           {"SerialNumber", "01A2"},
           {"CACommonName", "Record Test CA"},
           {"Issuer", "/C=IT/O=Ostrova Test/CN=Record Test CA"},
           {"Subject",
            "/C=IT/O=Ostrova Test/SN=ROSSI/GN=MARIO/serialNumber=IT:RSSMRA80B29H501U/CN=ROSSI MARIO/dnQualifier=12345678"},
           {"Email", ""},
           {"PolicyID", ""}},
          {{"CertVersion", 2},
           {"NonRepudiationOnly", 1},
           {"QcCompliance", 1},
           {"QcSSCD", 1},
           {"QcLimitAmount", -1},
           {"QcLimitCurrency", 0},
           {"QcLimitExponent", 0},
           {"QcRetentionPeriod", 0}}}},
        {"fiscal code with the TINIT- prefix is too long for its field",
         [] { return signerSpec("MARIO", "ROSSI", "TINIT-RSSMRA80B29H501U"); },
         {{{"FiscalCode", ""}, {"GivenName", "MARIO"}}, {}}},
        {"every subject attribute; the first of two OUs",
         [] {
             // Of the two OUs, only the first reaches OrgUnitName. Fields with no attribute here
             // (GivenName, FiscalCode, DateOfBirth) must stay empty.
             CertSpec s;
             s.subject = {{"ST", "Lazio"},       {"DC", "example"},
                          {"dnQualifier", "Q1"}, {"title", "Notaio"},
                          {"L", "Roma"},         {"pseudonym", "Zorro"},
                          {"OU", "First Unit"},  {"OU", "Second Unit"},
                          {"O", "Studio"},       {"C", "IT", V_ASN1_PRINTABLESTRING},
                          {"CN", "Anna"}};
             return s;
         },
         {{{"StateName", "Lazio"},
           {"DomainComponentName", "example"},
           {"DnQualifier", "Q1"},
           {"Title", "Notaio"},
           {"LocalityName", "Roma"},
           {"Pseudonym", "Zorro"},
           {"OrgUnitName", "First Unit"},
           {"OrgName", "Studio"},
           {"CountryName", "IT"},
           {"CommonName", "Anna"},
           {"GivenName", ""},
           {"FiscalCode", ""},
           {"DateOfBirth", ""}},
          {{"NonRepudiationOnly", 0}, {"QcCompliance", 0}, {"QcSSCD", 0}, {"QcLimitAmount", -1}}}},
        {"UTF-8 and Teletex values are copied as encoded",
         [] {
             CertSpec s;
             // The CN is already UTF-8, and the O is a T61String with single 0xE9 bytes. Both must
             // reach the record byte for byte, with no conversion.
             s.subject = {{"CN", "Nicol\xC3\xB2 Citt\xC3\xA0"}, {"O", "Soci\xE9t\xE9", V_ASN1_T61STRING}};
             return s;
         },
         {{{"CommonName", "Nicol\xC3\xB2 Citt\xC3\xA0"}, {"OrgName", "Soci\xE9t\xE9"}}, {}}},
        {"BMPString and UniversalString values become UTF-8",
         [] {
             CertSpec s;
             // The BMPString's U+00F2 must become the UTF-8 bytes C3 B2. The UniversalString's
             // U+20AC must become E2 82 AC.
             s.subject = {{"CN", utf16be({'N', 'i', 'c', 'o', 'l', 0xF2}), V_ASN1_BMPSTRING},
                          {"O", utf32be({'E', 0x20AC, 'X'}), V_ASN1_UNIVERSALSTRING}};
             return s;
         },
         {{{"CommonName", "Nicol\xC3\xB2"},
           {"OrgName",
            "E\xE2\x82\xAC"
            "X"}},
          {}}},
        {"the length rule counts the converted UTF-8 bytes: 127 kept",
         [] {
             CertSpec s;
             // 63 copies of U+00F2 give 126 UTF-8 bytes, plus 'a' makes 127, exactly the CN limit.
             // The BMPString itself is 128 bytes, yet the value is kept.
             std::vector<unsigned> cps(63, 0xF2);
             cps.push_back('a');
             s.subject = {{"CN", utf16be(cps), V_ASN1_BMPSTRING}};
             return s;
         },
         {{{"CommonName",
            [] {
                std::string t;
                for (int i = 0; i < 63; ++i) t += "\xC3\xB2";
                return t + "a";
            }()}},
          {}}},
        {"the length rule counts the converted UTF-8 bytes: 64 characters, 128 bytes",
         [] {
             CertSpec s;
             // 64 characters become 128 UTF-8 bytes, one over the limit of 127, so CommonName is
             // empty even though the character count is small.
             s.subject = {{"CN", utf16be(std::vector<unsigned>(64, 0xF2)), V_ASN1_BMPSTRING}};
             return s;
         },
         {{{"CommonName", ""}}, {}}},
        {"a NUL inside a name value leaves that field empty",
         [] {
             CertSpec s;
             // The CN holds a raw NUL among its 11 bytes, and the GN holds U+0000. Both fields
             // must be empty. SN, which has no NUL, is still read.
             s.subject = {{"CN", std::string("Mario\0Rossi", 11)},
                          {"GN", utf16be({'A', 0, 'B'}), V_ASN1_BMPSTRING},
                          {"SN", "Rossi"}};
             return s;
         },
         {{{"CommonName", ""}, {"GivenName", ""}, {"SurName", "Rossi"}}, {}}},
        {"v1 certificate",
         [] {
             CertSpec s = plainSpec("Old");
             // Version 0 is a v1 certificate, and CertVersion reports that raw 0.
             s.version = 0;
             return s;
         },
         {{{"CommonName", "Old"}}, {{"CertVersion", 0}, {"NonRepudiationOnly", 0}}}},
        {"serial zero",
         [] {
             CertSpec s = plainSpec();
             // A single zero byte prints as "0", not "00".
             s.serial = std::string(1, '\0');
             return s;
         },
         {{{"SerialNumber", "0"}}, {}}},
        {"serial keeps the leading zero digit of its first byte",
         [] {
             CertSpec s = plainSpec();
             s.serial = der::fromHex("0ABCFF");
             return s;
         },
         {{{"SerialNumber", "0ABCFF"}}, {}}},
        {"key usage nonRepudiation and digitalSignature",
         [] {
             CertSpec s = plainSpec();
             // With digitalSignature set alongside, NonRepudiationOnly stays 0; the flag needs
             // nonRepudiation alone.
             s.keyUsage = kNonRepudiation | kDigitalSignature;
             return s;
         },
         {{}, {{"NonRepudiationOnly", 0}}}},
        {"non-critical key usage of nonRepudiation alone",
         [] {
             CertSpec s = plainSpec();
             // nonRepudiation alone but marked non-critical also leaves the flag at 0. Only the
             // critical form, as in the signer case, gives 1.
             s.keyUsage = kNonRepudiation;
             s.keyUsageCritical = false;
             return s;
         },
         {{}, {{"NonRepudiationOnly", 0}}}},
        {"key usage nonRepudiation in a non-minimal BIT STRING",
         [] {
             CertSpec s = plainSpec();
             // BIT STRING 03 02 00 40 states 0 unused bits, although the 6 trailing zero bits of
             // 0x40 should be counted as unused. That form is rejected for the flag, which stays
             // 0.
             s.extra = {{"2.5.29.15", der::fromHex("03 02 00 40"), true}};
             return s;
         },
         {{}, {{"NonRepudiationOnly", 0}}}},
        {"first alternative name is an email",
         [] {
             CertSpec s = plainSpec();
             // The first alternative name fills Email; the DNS name after it is not used.
             s.altNames = {{AltName::Email, "mario.rossi@example.it"}, {AltName::Dns, "example.it"}};
             return s;
         },
         {{{"Email", "mario.rossi@example.it"}}, {}}},
        {"a too long alternative name is passed over",
         [] {
             CertSpec s = plainSpec();
             // 54 + 11 = 65 bytes is one over the limit of 64, so the email is skipped. The next
             // name, a URI, fills Email even though it is not an address.
             s.altNames = {{AltName::Email, repeat('a', 54) + "@example.it"}, {AltName::Uri, "http://example.it/"}};
             return s;
         },
         {{{"Email", "http://example.it/"}}, {}}},
        {"otherName is no string and is passed over",
         [] {
             CertSpec s = plainSpec();
             // [0] { type-id 1.3.6.1.4.1.311.20.2.3, [0] UTF8String }
             s.altNames = {{AltName::OtherName,
                            der::tlv(0xA0, der::oid("1.3.6.1.4.1.311.20.2.3") + der::tlv(0xA0, der::utf8("upn")))},
                           {AltName::Dns, "host.example.it"}};
             return s;
         },
         {{{"Email", "host.example.it"}}, {}}},
        {"IPv4 alternative name as dotted text",
         [] {
             CertSpec s = plainSpec();
             // A 4-byte iPAddress is rendered as dotted decimal.
             s.altNames = {{AltName::Ip, "127.0.0.1"}};
             return s;
         },
         {{{"Email", "127.0.0.1"}}, {}}},
        {"IPv6 alternative name as colon text",
         [] {
             CertSpec s = plainSpec();
             // A 16-byte address is rendered in the compressed colon form.
             s.altNames = {{AltName::Ip, "2001:db8::1"}};
             return s;
         },
         {{{"Email", "2001:db8::1"}}, {}}},
        {"an iPAddress of 8 bytes (a netmask form) is malformed",
         [] {
             // Tag 0x87 is the context tag of iPAddress, here with 8 bytes instead of 4 or 16.
             // Email is then empty, and the DNS name after it is not taken either.
             CertSpec s = plainSpec();
             s.altNames = {{AltName::OtherName, der::tlv(0x87, der::fromHex("7F000001FFFFFF00"))},
                           {AltName::Dns, "example.it"}};
             return s;
         },
         {{{"Email", ""}}, {}}},
        {"a NUL inside the alternative name leaves Email empty",
         [] {
             CertSpec s = plainSpec();
             s.altNames = {{AltName::Email, std::string("boss@bank.it\0.evil.example", 26)}};
             return s;
         },
         {{{"Email", ""}}, {}}},
        {"first policy as dotted text",
         [] {
             CertSpec s = plainSpec();
             // Only the first of two policy OIDs is kept.
             s.policies = {"1.3.76.16.6", "0.4.0.194112.1.2"};
             return s;
         },
         {{{"PolicyID", "1.3.76.16.6"}}, {}}},
        {"a policy the crypto library knows by name",
         [] {
             CertSpec s = plainSpec();
             // For anyPolicy, the library's long name is stored instead of the dotted OID.
             s.policies = {"2.5.29.32.0"};
             return s;
         },
         {{{"PolicyID", "X509v3 Any Policy"}}, {}}},
        {"UTCTime validity widened to four-digit years",
         [] {
             CertSpec s = plainSpec();
             // 1950 and 2049 are the ends of the UTCTime range. Their two-digit years must widen
             // to 1950 and 2049.
             s.notBefore = utc(1950, 1, 1);
             s.notAfter = utc(2049, 12, 31, 23, 59, 59);
             return s;
         },
         {{{"NotBefore", "19500101000000Z"}, {"NotAfter", "20491231235959Z"}}, {}}},
        {"GeneralizedTime validity from 2050 on",
         [] {
             CertSpec s = plainSpec();
             // A year from 2050 on needs GeneralizedTime, which already carries four digits.
             s.notAfter = utc(2050, 1, 1);
             return s;
         },
         {{{"NotAfter", "20500101000000Z"}}, {}}},
        {"date of birth after another directory attribute",
         [] {
             CertSpec s = plainSpec();
             std::string place = der::seq(der::oid("1.3.6.1.5.5.7.9.2") + der::set(der::utf8("Roma")));
             std::string birth =
                 der::seq(der::oid("1.3.6.1.5.5.7.9.1") + der::set(der::generalizedTime("19701231120000Z")));
             s.extra = {{"2.5.29.9", der::seq(place + birth)}};
             return s;
         },
         {{{"DateOfBirth", "19701231120000Z"}}, {}}},
        {"date of birth in long-form lengths",
         [] {
             CertSpec s = plainSpec();
             // Same attribute as before, but the case requires it to be found through long-form
             // lengths at every level of its nesting.
             std::string birth = der::seq(
                 der::oid("1.3.6.1.5.5.7.9.1") + der::set(der::generalizedTime("19701231120000Z"), true), true);
             s.extra = {{"2.5.29.9", der::seq(birth, true)}};
             return s;
         },
         {{{"DateOfBirth", "19701231120000Z"}}, {}}},
        {"date of birth holding a NUL",
         [] {
             CertSpec s = plainSpec();
             // 15 bytes with a NUL after the eighth leave DateOfBirth empty.
             s.dateOfBirth = std::string(
                 "19701231\0"
                 "20000Z",
                 15);
             return s;
         },
         {{{"DateOfBirth", ""}}, {}}},
        {"QC: compliance, an unknown statement, SSCD",
         [] {
             CertSpec s = plainSpec();
             // The unknown statement between the two known ones is skipped. Without a limit
             // statement, QcLimitAmount keeps its preset -1.
             s.qcStatements = qc::statements({qc::compliance(), qc::statement("1.2.3.4"), qc::sscd()});
             return s;
         },
         {{}, {{"QcCompliance", 1}, {"QcSSCD", 1}, {"QcLimitAmount", -1}}}},
        {"QC: QcPDS before SSCD, as real qualified certificates have it",
         [] {
             CertSpec s = plainSpec();
             // A PDS and another statement ahead of SSCD must not stop the reader from finding
             // SSCD.
             s.qcStatements =
                 qc::statements({qc::compliance(), qc::pds("https://pds.example.it/pds_it.pdf", "it"),
                                 qc::statement("0.4.0.1862.1.6", der::seq(der::oid("0.4.0.1862.1.6.1"))), qc::sscd()});
             return s;
         },
         {{}, {{"QcCompliance", 1}, {"QcSSCD", 1}}}},
        {"QC: limit EUR 1 x 10^4 and retention 20 years",
         [] {
             CertSpec s = plainSpec();
             // "EUR" is mapped to its ISO 4217 number, 978. The limit is amount 1 times 10^4, that
             // is 10000.
             s.qcStatements = qc::statements({qc::limitValue("EUR", 1, 4), qc::retentionPeriod(20)});
             return s;
         },
         {{}, {{"QcLimitCurrency", 978}, {"QcLimitAmount", 1}, {"QcLimitExponent", 4}, {"QcRetentionPeriod", 20}}}},
        {"QC: lower-case currency is unknown, the limit stays",
         [] {
             CertSpec s = plainSpec();
             // The alphabetic code is matched case-sensitively, so "eur" maps to currency 0. The
             // amount and exponent are still stored.
             s.qcStatements = qc::statements({qc::limitValue("eur", 1, 4)});
             return s;
         },
         {{}, {{"QcLimitCurrency", 0}, {"QcLimitAmount", 1}, {"QcLimitExponent", 4}}}},
        {"QC: numeric currency, multi-byte amount, negative exponent",
         [] {
             CertSpec s = plainSpec();
             // 200 has its top bit set, so as an INTEGER it takes two bytes, 00 C8. The exponent
             // -2 must come back negative.
             s.qcStatements = qc::statements({qc::limitValueNumeric(840, 200, -2)});
             return s;
         },
         {{}, {{"QcLimitCurrency", 840}, {"QcLimitAmount", 200}, {"QcLimitExponent", -2}}}},
        {"QC: retention period of several bytes",
         [] {
             CertSpec s = plainSpec();
             // 300 is 0x012C, two content bytes.
             s.qcStatements = qc::statements({qc::retentionPeriod(300)});
             return s;
         },
         {{}, {{"QcRetentionPeriod", 300}}}},
        {"QC: a long statement list in long-form lengths",
         [] {
             CertSpec s = plainSpec();
             // The 150-byte PDS address pushes the lengths past 127, so long forms are needed. The
             // compliance and SSCD statements at either end are still found, together with the EUR
             // limit.
             s.qcStatements =
                 qc::statements({qc::statement("0.4.0.1862.1.1", "", true), qc::limitValue("EUR", 50000, 0),
                                 qc::pds("https://pds.example.it/" + repeat('p', 150) + ".pdf", "en"),
                                 qc::statement("0.4.0.1862.1.4", "", true)},
                                true);
             return s;
         },
         {{}, {{"QcCompliance", 1}, {"QcSSCD", 1}, {"QcLimitCurrency", 978}, {"QcLimitAmount", 50000}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRecord(recordOf(c.spec()), c.expect);
    }
}

// The record is first filled with 0x5A bytes to show that fillCertRecord writes the presets
// itself: QcLimitAmount -1 and empty texts. A null record pointer must also return without effect.
TEST(CertRecord, NullCertificateGivesPresets) {
    TOLM_CERT record;
    memset(&record, 0x5A, sizeof record);
    halvard::cert::fillCertRecord(&record, nullptr);
    EXPECT_EQ(record.QcLimitAmount, -1);
    EXPECT_EQ(record.CommonName[0], '\0');
    EXPECT_EQ(record.Subject[0], '\0');
    halvard::cert::fillCertRecord(nullptr, nullptr);  // no crash
}

// notBefore is valid and notAfter is already expired, so the window is [notBefore, notAfter).
TEST(CertRecord, ValidityDateRule) {
    CertSpec s = plainSpec();
    s.notBefore = utc(2020, 6, 1, 12, 0, 0);
    s.notAfter = utc(2021, 6, 1, 12, 0, 0);
    Credential cert = certtest::testCa().issue(s);
    const struct {
        const char* name;
        time_t at;
        int valid;
    } cases[] = {
        {"a second before notBefore", s.notBefore - 1, 0},
        {"notBefore itself is valid", s.notBefore, 1},
        {"inside", s.notBefore + 86400, 1},
        {"a second before notAfter", s.notAfter - 1, 1},
        {"notAfter itself is expired", s.notAfter, 0},
        {"after", s.notAfter + 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(halvard::cert::certValidAt(cert.cert(), c.at), c.valid);
    }
    // A null certificate is never valid.
    EXPECT_EQ(halvard::cert::certValidAt(nullptr, s.notBefore), 0);
}

TEST(CertRecord, CertificateTimeText) {
    // Builds an ASN1_TIME of the chosen kind from the text. If the library rejects the string,
    // "unset" is returned so the check fails visibly.
    auto text = [](const char* value, bool utcTime) {
        halvard::Asn1TimePtr t(ASN1_TIME_new());
        bool ok = utcTime ? ASN1_UTCTIME_set_string(t.get(), value) == 1
                          : ASN1_GENERALIZEDTIME_set_string(t.get(), value) == 1;
        return ok ? certTimeText(t.get()) : std::string("unset");
    };
    // Two-digit UTCTime years 49 and below mean 20xx, and 50 and above mean 19xx, as the next line
    // shows.
    EXPECT_EQ(text("491231235959Z", true), "20491231235959Z");
    EXPECT_EQ(text("500101000000Z", true), "19500101000000Z");
    EXPECT_EQ(text("20991231235959Z", false), "20991231235959Z");
    EXPECT_EQ(certTimeText(nullptr), "");
}

// Issues a certificate from the spec and returns its OCSP address, or "(none)" when there is none.
// The returned string is owned by the caller and released with BASE_free.
std::string ocspOf(const CertSpec& spec) {
    Credential cert = certtest::testCa().issue(spec);
    char* uri = halvard::cert::x509OcspUri(cert.cert());
    std::string out = uri != nullptr ? uri : "(none)";
    BASE_free(uri);
    return out;
}

// AIA extension value from (method OID, GeneralName DER) pairs.
std::string aia(const std::vector<std::pair<std::string, std::string>>& descriptions) {
    // Wraps each (method, location) pair in a SEQUENCE, then all of them in one outer SEQUENCE:
    // the AuthorityInfoAccess value.
    std::string all;
    for (const auto& [method, location] : descriptions) all += der::seq(der::oid(method) + location);
    return der::seq(all);
}

TEST(CertRecord, OcspAddress) {
    const std::string ocsp = "1.3.6.1.5.5.7.48.1";
    const std::string caIssuers = "1.3.6.1.5.5.7.48.2";
    // 0x86 is the context tag of uniformResourceIdentifier in GeneralName, and 0x82 that of
    // dNSName.
    auto uri = [](const std::string& text) { return der::tlv(0x86, text); };
    auto dns = [](const std::string& text) { return der::tlv(0x82, text); };
    const struct {
        const char* name;
        std::function<CertSpec()> spec;
        std::string expected;
    } cases[] = {
        {"none", [] { return plainSpec(); }, "(none)"},
        {"the first of two OCSP addresses",
         [] {
             // With two OCSP URIs, the first wins.
             CertSpec s = plainSpec();
             s.ocspUrls = {"http://127.0.0.1:2560/ocsp", "http://127.0.0.1:2561/"};
             return s;
         },
         "http://127.0.0.1:2560/ocsp"},
        {"a second extension after one with only caIssuers",
         [&] {
             // The first AIA extension has only caIssuers, so the search goes on into the second.
             // There the DNS-form OCSP location is skipped and the URI after it is taken.
             CertSpec s = plainSpec();
             s.extra = {
                 {"1.3.6.1.5.5.7.1.1", aia({{caIssuers, uri("http://127.0.0.1/ca.cer")}})},
                 {"1.3.6.1.5.5.7.1.1", aia({{ocsp, dns("ocsp.example.it")}, {ocsp, uri("http://127.0.0.1/o")}})}};
             return s;
         },
         "http://127.0.0.1/o"},
        {"an address holding a NUL is passed over",
         [&] {
             CertSpec s = plainSpec();
             // The 19-byte URI has a NUL before its last byte, so it is skipped and the next OCSP
             // URI is returned.
             s.extra = {{"1.3.6.1.5.5.7.1.1", aia({{ocsp, uri(std::string("http://127.0.0.1/\0x", 19))},
                                                   {ocsp, uri("http://127.0.0.1/ok")}})}};
             return s;
         },
         "http://127.0.0.1/ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocspOf(c.spec()), c.expected);
    }
    // A null certificate gives a null address, not an empty string.
    EXPECT_EQ(halvard::cert::x509OcspUri(nullptr), nullptr);
}

}  // namespace
