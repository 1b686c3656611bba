// Every text field at its length boundary: the longest value it keeps, and
// one byte more, which leaves it empty (never cut).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cert_test_util.h"

namespace {

using namespace testkit;
using certtest::plainSpec;
using certtest::recordOf;

// A value of exactly n bytes, distinct per field.
std::string valueOf(size_t n, char c) { return std::string(n, c); }

// A dotted OID whose text is exactly n characters (n >= 5); arcs may be
// of any size.
std::string dottedOfLength(size_t n) { return "1.2.1" + std::string(n - 5, '0'); }

// Each row ties one record field to its limit, the longest text it keeps. spec(n) builds a
// certificate whose value for that field has n bytes, read pulls the field's text back out of the
// record, and expected(n) is the n-byte text the record should hold.
struct Boundary {
    const char* field;
    size_t limit;
    std::function<CertSpec(size_t)> spec;  // a certificate whose value has n bytes
    std::function<std::string(const TOLM_CERT&)> read;
    std::function<std::string(size_t)> expected;  // the text of n bytes
};

// Builds a spec whose subject holds exactly this one attribute, encoded as the given ASN.1 string
// type (UTF8String unless told otherwise). Every other field keeps the CertSpec defaults.
CertSpec withSubject(const std::string& field, const std::string& value, int type = V_ASN1_UTF8STRING) {
    CertSpec s;
    s.subject = {{field, value, type}};
    return s;
}

// For each row, expected(limit) must itself have limit bytes. The record must keep that text
// whole. A value just over the limit must leave the field as "", not a text cut to the limit.
TEST(CertRecordBoundaries, KeptAtTheLimitEmptyOneOver) {
    // Row for a single subject attribute: the value is n copies of c, read back unchanged. A
    // different character per field means a value landing in the wrong field is caught.
    auto attribute = [](const char* field, size_t limit, char c, std::function<std::string(const TOLM_CERT&)> read,
                        int type = V_ASN1_UTF8STRING) {
        return Boundary{field, limit, [=](size_t n) { return withSubject(field, valueOf(n, c), type); }, read,
                        [=](size_t n) { return valueOf(n, c); }};
    };
    // The Subject row counts the one-line text, not the value: "/O=" takes 3 bytes, so at the
    // limit of 1279 the O value holds 1276 'S'.
    const std::vector<Boundary> cases = {
        attribute("CN", 127, 'c', [](const TOLM_CERT& r) { return std::string(r.CommonName); }),
        attribute(
            "C", 63, 'k', [](const TOLM_CERT& r) { return std::string(r.CountryName); }, V_ASN1_PRINTABLESTRING),
        attribute(
            "DC", 63, 'd', [](const TOLM_CERT& r) { return std::string(r.DomainComponentName); }, V_ASN1_IA5STRING),
        attribute(
            "dnQualifier", 63, 'q', [](const TOLM_CERT& r) { return std::string(r.DnQualifier); },
            V_ASN1_PRINTABLESTRING),
        attribute(
            "serialNumber", 19, 'f', [](const TOLM_CERT& r) { return std::string(r.FiscalCode); },
            V_ASN1_PRINTABLESTRING),
        attribute("GN", 63, 'g', [](const TOLM_CERT& r) { return std::string(r.GivenName); }),
        attribute("L", 63, 'l', [](const TOLM_CERT& r) { return std::string(r.LocalityName); }),
        attribute("O", 63, 'o', [](const TOLM_CERT& r) { return std::string(r.OrgName); }),
        attribute("OU", 63, 'u', [](const TOLM_CERT& r) { return std::string(r.OrgUnitName); }),
        attribute("pseudonym", 63, 'p', [](const TOLM_CERT& r) { return std::string(r.Pseudonym); }),
        attribute("ST", 63, 's', [](const TOLM_CERT& r) { return std::string(r.StateName); }),
        attribute("SN", 63, 'n', [](const TOLM_CERT& r) { return std::string(r.SurName); }),
        attribute("title", 63, 't', [](const TOLM_CERT& r) { return std::string(r.Title); }),
        // "/O=" + value
        {"Subject", 1279, [](size_t n) { return withSubject("O", valueOf(n - 3, 'S')); },
         [](const TOLM_CERT& r) { return std::string(r.Subject); },
         [](size_t n) { return "/O=" + valueOf(n - 3, 'S'); }},
        {"Email", 64,
         [](size_t n) {
             // "@example.it" is 11 bytes, so n-11 'e' make an address of exactly n bytes. At the
             // limit of 64 that is 53 'e'.
             CertSpec s = plainSpec();
             s.altNames = {{AltName::Email, valueOf(n - 11, 'e') + "@example.it"}};
             return s;
         },
         [](const TOLM_CERT& r) { return std::string(r.Email); },
         [](size_t n) { return valueOf(n - 11, 'e') + "@example.it"; }},
        {"PolicyID", 64,
         [](size_t n) {
             // dottedOfLength(64) is "1.2.1" followed by 59 zeros, still a valid OID, and exactly
             // 64 characters of dotted text.
             CertSpec s = plainSpec();
             s.policies = {dottedOfLength(n)};
             return s;
         },
         [](const TOLM_CERT& r) { return std::string(r.PolicyID); }, [](size_t n) { return dottedOfLength(n); }},
        {"DateOfBirth", 15,
         [](size_t n) {
             // Up to 15 bytes the value is a prefix of the fixed date. Past that, 'Z' characters
             // are appended, so n = 16 gives the full date plus one 'Z'.
             CertSpec s = plainSpec();
             s.dateOfBirth = std::string("19800229000000Z").substr(0, std::min<size_t>(n, 15)) +
                             std::string(n > 15 ? n - 15 : 0, 'Z');
             return s;
         },
         [](const TOLM_CERT& r) { return std::string(r.DateOfBirth); },
         [](size_t n) { return std::string("19800229000000Z").substr(0, n); }},
        // Two hexadecimal digits a byte: 31 bytes keep 62 digits, 32 bytes (64) do not fit.
        {"SerialNumber", 62,
         [](size_t n) {
             // n/2 bytes: 0x7F, then 0x11 repeated. Each byte prints as two hex digits. At n = 62
             // that is 31 bytes and "7F" followed by thirty "11".
             CertSpec s = plainSpec();
             s.serial = std::string(1, '\x7F') + std::string(n / 2 - 1, '\x11');
             return s;
         },
         [](const TOLM_CERT& r) { return std::string(r.SerialNumber); },
         [](size_t n) {
             std::string hex = "7F";
             for (size_t i = 1; i < n / 2; ++i) hex += "11";
             return hex;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(c.expected(c.limit).size(), c.limit);
        EXPECT_EQ(c.read(recordOf(c.spec(c.limit))), c.expected(c.limit)) << "at the limit";
        // For the serial, "one over" must be 64 and not 63. Since 63/2 = 31, a request for 63
        // would build the same 31-byte serial as at the limit and print 62 digits again.
        size_t over = c.limit + (std::string(c.field) == "SerialNumber" ? 2 : 1);
        EXPECT_EQ(c.read(recordOf(c.spec(over))), "") << "one over";
    }
}

// The issuer's one-line text is "/O=" plus n-3 bytes, so it is n characters. 1279 must be kept and
// 1280 must be empty, the same limit as Subject.
TEST(CertRecordBoundaries, IssuerOneLineText) {
    for (size_t n : {size_t{1279}, size_t{1280}}) {
        SCOPED_TRACE(n);
        // The issuing CA carries the long O value. The CA flag and keyCertSign usage let it sign
        // the leaf whose Issuer field is read.
        CertSpec caSpec;
        caSpec.subject = {{"O", valueOf(n - 3, 'I')}};
        caSpec.ca = true;
        caSpec.keyUsage = kKeyCertSign;
        Credential ca = certtest::testRoot().issue(caSpec);
        Credential leaf = ca.issue(plainSpec());
        TOLM_CERT r = recordOf(leaf.cert());
        EXPECT_EQ(std::string(r.Issuer), n == 1279 ? "/O=" + valueOf(n - 3, 'I') : "");
    }
}

// Many entries: the one-line text is whole, or empty; never some entries.
TEST(CertRecordBoundaries, OneLineTextIsNeverCut) {
    // Thirty long OU entries followed by a CN push the one-line subject past its limit. The CN
    // field is read from its own attribute, so it is still filled.
    CertSpec s;
    for (int i = 0; i < 30; ++i) s.subject.push_back({"OU", "unit-" + std::to_string(i) + std::string(40, 'x')});
    s.subject.push_back({"CN", "Impostor"});
    TOLM_CERT r = recordOf(s);
    EXPECT_EQ(std::string(r.Subject), "");  // 1500+ characters
    EXPECT_EQ(std::string(r.CommonName), "Impostor");

    // With the first ten OUs gone, the text fits again. It must end with the CN entry
    // "/CN=Impostor" (12 characters), so no entry is dropped from the end.
    s.subject.erase(s.subject.begin(), s.subject.begin() + 10);  // 20 x 50 + 12 characters
    r = recordOf(s);
    std::string subject = r.Subject;
    EXPECT_EQ(subject.rfind("/CN=Impostor"), subject.size() - 12) << subject;
}

}  // namespace
