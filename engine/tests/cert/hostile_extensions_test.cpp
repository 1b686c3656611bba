// Hostile extension bytes: truncated at every length and mutated at every
// position. Run under AddressSanitizer (build with OSTROVA_SANITIZE): any read
// past the bytes given is a failure there.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cert/qc_statements.h"
#include "cert_test_util.h"

namespace {

using halvard::cert::QcFields;
using halvard::cert::scanQcStatements;
using namespace testkit;
using certtest::plainSpec;
using certtest::recordOf;

// Scans a heap copy exactly as long as the value, so any read past the end lands outside the
// allocation where AddressSanitizer reports it.
QcFields scanExact(const std::string& value) {
    // An empty value still gets a one-byte allocation to point at, while the length passed on
    // stays 0.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[value.empty() ? 1 : value.size()]);
    memcpy(bytes.get(), value.data(), value.size());
    QcFields fields;
    scanQcStatements(bytes.get(), value.size(), &fields);
    return fields;
}

// The values a scan leaves when it accepts nothing: limitAmount is -1 and every other field is 0.
bool atPresets(const QcFields& f) {
    return f.compliance == 0 && f.limitCurrency == 0 && f.limitAmount == -1 && f.limitExponent == 0 &&
           f.retentionPeriod == 0 && f.sscd == 0;
}

// Over 127 bytes, so the outer length is in long form as well.
std::string richQcValue() {
    // The long PDS URL pushes the value past 127 bytes. An unknown statement sits among the known
    // ones, and a second limit value (numeric currency 978, amount 5, exponent 1) follows the EUR
    // one.
    return qc::statements(
        {qc::compliance(), qc::limitValue("EUR", 30000, 0),
         qc::pds("https://pds.example.it/" + std::string(120, 'p') + ".pdf", "it"),
         qc::statement("0.4.0.1862.1.2", der::seq(der::integer(978) + der::integer(5) + der::integer(1)), true),
         qc::retentionPeriod(20), qc::statement("1.2.3.4", der::utf8("x")), qc::sscd()});
}

TEST(HostileExtensions, QcValueTruncatedAtEveryLength) {
    const std::string value = richQcValue();
    ASSERT_GT(value.size(), 128u);
    QcFields whole = scanExact(value);
    EXPECT_EQ(whole.compliance, 1);
    EXPECT_EQ(whole.sscd, 1);
    EXPECT_EQ(whole.limitAmount, 5);  // the second limit value wins
    EXPECT_EQ(whole.retentionPeriod, 20);
    // Each proper prefix, from 0 bytes to one short of the whole, must leave every field at its
    // preset. A cut anywhere rejects the whole value, including statements that were complete
    // before the cut.
    for (size_t n = 0; n < value.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(atPresets(scanExact(value.substr(0, n))));
    }
}

TEST(HostileExtensions, QcValueMutatedAtEveryPosition) {
    const std::string value = richQcValue();
    // Besides 0x00, 0x7F and 0xFF, these include 0x80 (the indefinite-length marker) and long-form
    // length bytes announcing 1, 2, 4 and 8 length octets, so lengths get misread.
    const unsigned char replacements[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0x82, 0x84, 0x88, 0xFF};
    for (size_t i = 0; i < value.size(); ++i) {
        for (unsigned char b : replacements) {
            std::string mutated = value;
            mutated[i] = static_cast<char>(b);
            scanExact(mutated);  // must neither crash nor read out of bounds
        }
    }
}

// Every extension the record reads, truncated at every length inside a
// signed certificate: the record keeps its presets and nothing crashes.
TEST(HostileExtensions, TruncatedExtensionsInCertificates) {
    // One case per extension the record reads: its OID, a full DER value, and a check on the
    // record fields that extension would fill. The last case has no field check and relies only on
    // the OCSP lookup below.
    const struct {
        const char* name;
        const char* oid;
        std::string value;
        std::function<void(const TOLM_CERT&)> check;
    } cases[] = {
        {"qcStatements", "1.3.6.1.5.5.7.1.3",
         qc::statements({qc::compliance(), qc::limitValue("EUR", 1, 4), qc::sscd()}),
         [](const TOLM_CERT& r) {
             EXPECT_EQ(r.QcCompliance, 0);
             EXPECT_EQ(r.QcSSCD, 0);
             EXPECT_EQ(r.QcLimitAmount, -1);
             EXPECT_EQ(r.QcLimitCurrency, 0);
         }},
        {"subjectDirectoryAttributes", "2.5.29.9",
         der::seq(der::seq(der::oid("1.3.6.1.5.5.7.9.1") + der::set(der::generalizedTime("19800229000000Z")))),
         [](const TOLM_CERT& r) { EXPECT_STREQ(r.DateOfBirth, ""); }},
        {"subjectAltName", "2.5.29.17", der::seq(der::tlv(0x81, "mario@example.it") + der::tlv(0x87, "\x7F\0\0\x01")),
         [](const TOLM_CERT& r) { EXPECT_STREQ(r.Email, ""); }},
        {"certificatePolicies", "2.5.29.32", der::seq(der::seq(der::oid("1.3.76.16.6"))),
         [](const TOLM_CERT& r) { EXPECT_STREQ(r.PolicyID, ""); }},
        {"keyUsage", "2.5.29.15", der::fromHex("03 02 06 40"),
         [](const TOLM_CERT& r) { EXPECT_EQ(r.NonRepudiationOnly, 0); }},
        {"authorityInfoAccess", "1.3.6.1.5.5.7.1.1",
         der::seq(der::seq(der::oid("1.3.6.1.5.5.7.48.1") + der::tlv(0x86, "http://127.0.0.1/ocsp"))), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // n stays below the full size, so every certificate carries a cut value, starting with an
        // empty one.
        for (size_t n = 0; n < c.value.size(); ++n) {
            SCOPED_TRACE(n);
            CertSpec spec = plainSpec();
            spec.extra = {{c.oid, c.value.substr(0, n), true}};
            Credential cert = certtest::testCa().issue(spec);
            TOLM_CERT r = recordOf(cert.cert());
            // The subject is read whatever the extension holds, so one broken extension must not
            // cost the rest of the record.
            EXPECT_STREQ(r.CommonName, "Plain");
            if (c.check) c.check(r);
            // Every case, not only the cut authorityInfoAccess one, must give no OCSP URI. The
            // result is passed to BASE_free in either case.
            char* uri = halvard::cert::x509OcspUri(cert.cert());
            EXPECT_EQ(uri, nullptr);
            BASE_free(uri);
        }
    }
}

}  // namespace
