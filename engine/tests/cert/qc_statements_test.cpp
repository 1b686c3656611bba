// QC statements decoded from their bytes: one table of statements and the
// fields they give.
#include <openssl/bn.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cert/qc_statements.h"
#include "pki_kit.h"

namespace {

using halvard::cert::parseQcStatements;
using halvard::cert::QcFields;
using halvard::cert::scanQcStatements;
using namespace testkit;

// Exactly sized heap copy, so that AddressSanitizer sees any read past it.
QcFields scan(const std::string& value) {
    // Adds one byte only when the value is empty, so the pointer is to a real allocation while the
    // length passed stays 0.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[value.size() + (value.empty() ? 1 : 0)]);
    memcpy(bytes.get(), value.data(), value.size());
    QcFields fields;
    scanQcStatements(bytes.get(), value.size(), &fields);
    return fields;
}

// Expected values in the order expectFields compares them: compliance, currency, amount, exponent,
// retention, sscd.
struct Fields {
    int compliance, currency, amount, exponent, retention, sscd;
};

void expectFields(const QcFields& f, const Fields& e) {
    EXPECT_EQ(f.compliance, e.compliance);
    EXPECT_EQ(f.limitCurrency, e.currency);
    EXPECT_EQ(f.limitAmount, e.amount);
    EXPECT_EQ(f.limitExponent, e.exponent);
    EXPECT_EQ(f.retentionPeriod, e.retention);
    EXPECT_EQ(f.sscd, e.sscd);
}

// All fields at their presets: limitAmount -1, the rest 0.
const Fields kPresets = {0, 0, -1, 0, 0, 0};

// Builds a limit-value statement from parts already encoded, so cases can give types, sizes and
// omissions that qc::limitValue does not produce.
std::string monetary(const std::string& currency, const std::string& amount, const std::string& exponent) {
    return qc::statement("0.4.0.1862.1.2", der::seq(currency + amount + exponent));
}

// Big-endian two's complement content of 10^n.
std::string ten(int n) {
    halvard::BigNumPtr v(BN_new());
    halvard::BigNumPtr base(BN_new());
    halvard::BigNumPtr power(BN_new());
    halvard::BnCtxPtr ctx(BN_CTX_new());
    BN_set_word(base.get(), 10);
    BN_set_word(power.get(), static_cast<BN_ULONG>(n));
    BN_exp(v.get(), base.get(), power.get(), ctx.get());
    std::string out(static_cast<size_t>(BN_num_bytes(v.get())), '\0');
    BN_bn2bin(v.get(), reinterpret_cast<unsigned char*>(out.data()));
    if (static_cast<unsigned char>(out[0]) & 0x80) out.insert(out.begin(), '\0');
    return out;
}

TEST(QcStatements, DecodedFields) {
    // A malformed statement sets none of its own fields, while the statements around it keep
    // theirs: compliance survives a bad limit and sscd survives a bad retention. A fault in the
    // outer sequence itself (an empty or trailing byte, not a SEQUENCE, nothing at all) leaves
    // every field at its preset.
    const struct {
        const char* name;
        // An amount too large for int is divided by 10 while it has trailing zeros, until it fits,
        // and each division adds one to the exponent. For example, 10^12 with exponent 2 gives
        // 10^9 (10^10 would not fit) with exponent 5, and 8 x 10^40 gives 8 x 10^8 with exponent
        // 32.
        std::string value;
        // 10^153 needs 509 bits, which is exactly 64 bytes, and folds to 10^9 with exponent 1 +
        // 144 = 145. 10^155 needs 65 bytes and is refused. 2147483649 is above INT_MAX and has no
        // trailing zero to shed. 10^10 with exponent 2147483647 needs one fold, which pushes the
        // exponent past INT_MAX.
        Fields expected;
    } cases[] = {
        {"the bytes of the classic encoding",
         der::fromHex("30 2B 30 08 06 06 04 00 8E 46 01 01"
                      "30 15 06 06 04 00 8E 46 01 02 30 0B 13 03 45 55 52 02 01 01 02 01 04"
                      "30 08 06 06 04 00 8E 46 01 04"),
         {1, 978, 1, 4, 0, 1}},
        {"numeric currency as a two-byte INTEGER",
         der::fromHex("30 16 30 14 06 06 04 00 8E 46 01 02 30 0A 02 02 03 D2 02 01 0A 02 01 00"),
         {0, 978, 10, 0, 0, 0}},
        {"retention period", qc::statements({qc::retentionPeriod(10)}), {0, 0, -1, 0, 10, 0}},
        {"an amount of 200 is 200, not a negative byte",
         qc::statements({qc::limitValue("EUR", 200, 0)}),
         {0, 978, 200, 0, 0, 0}},
        {"an amount of four bytes",
         qc::statements({qc::limitValue("USD", 150000000, 0)}),
         {0, 840, 150000000, 0, 0, 0}},
        {"a negative exponent", qc::statements({qc::limitValue("EUR", 15, -1)}), {0, 978, 15, -1, 0, 0}},
        {"trailing zeros of a too large amount move into the exponent",
         qc::statements({monetary(der::printable("EUR"), der::integerBytes(der::fromHex("00 E8 D4 A5 10 00")),
                                  der::integer(2))}),  // 10^12
         {0, 978, 1000000000, 5, 0, 0}},
        {"an amount of 18 bytes that folds",
         qc::statements(
             {monetary(der::printable("EUR"),
                       der::integerBytes(der::fromHex("00 EB 19 4F 8E 1A E5 25 FD 5D CF AB 08 00 00 00 00 00")),
                       der::integer(0))}),  // 8 x 10^40
         {0, 978, 800000000, 32, 0, 0}},
        {"an amount of 64 bytes still folds",
         qc::statements({monetary(der::printable("EUR"), der::integerBytes(ten(153)), der::integer(1))}),
         {0, 978, 1000000000, 145, 0, 0}},
        {"an amount longer than 64 bytes is malformed",
         qc::statements({monetary(der::printable("EUR"), der::integerBytes(ten(155)), der::integer(1))}), kPresets},
        {"a too large amount without trailing zeros is malformed",
         qc::statements(
             {qc::compliance(), monetary(der::printable("EUR"), der::integer(2147483649LL), der::integer(0))}),
         {1, 0, -1, 0, 0, 0}},
        {"an exponent that does not fit is malformed",
         qc::statements({monetary(der::printable("EUR"), der::integer(1), der::integer(1LL << 33))}), kPresets},
        {"folding that overflows the exponent is malformed",
         qc::statements({monetary(der::printable("EUR"), der::integer(10000000000LL), der::integer(2147483647))}),
         kPresets},
        {"a retention period that does not fit is malformed",
         qc::statements({qc::retentionPeriod(1LL << 40), qc::sscd()}),
         {0, 0, -1, 0, 0, 1}},
        {"a two-letter currency is malformed",
         qc::statements({monetary(der::printable("EU"), der::integer(1), der::integer(0))}), kPresets},
        {"a monetary value without exponent is malformed",
         qc::statements({qc::statement("0.4.0.1862.1.2", der::seq(der::printable("EUR") + der::integer(1)))}),
         kPresets},
        {"a limit value without its info is malformed", qc::statements({qc::statement("0.4.0.1862.1.2")}), kPresets},
        {"retention as a string is malformed", qc::statements({qc::statement("0.4.0.1862.1.3", der::printable("10"))}),
         kPresets},
        {"statements the record does not know are skipped, wherever they are",
         qc::statements(
             {qc::statement("0.4.0.1862.1.5", der::seq(der::seq(der::ia5("https://x") + der::printable("en")))),
              qc::statement("0.4.0.1862.1.6", der::seq(der::oid("0.4.0.1862.1.6.1"))),
              qc::statement("0.4.0.194121.1.1"), qc::statement("1.2.840.113549"), qc::statement("0.4.0.1862.1.99"),
              qc::compliance(), qc::sscd()}),
         {1, 0, -1, 0, 0, 1}},
        {"a non-SEQUENCE element is skipped", qc::statements({der::integer(5), qc::sscd()}), {0, 0, -1, 0, 0, 1}},
        {"long-form lengths at every level",
         der::seq(qc::statement("0.4.0.1862.1.1", "", true) +
                      der::seq(der::oid("0.4.0.1862.1.2") +
                                   der::seq(der::printable("EUR") + der::integer(5) + der::integer(3), true),
                               true),
                  true),
         {1, 978, 5, 3, 0, 0}},
        {"an empty sequence", der::seq(""), kPresets},
        {"trailing bytes after the sequence make it malformed",
         qc::statements({qc::compliance()}) + std::string("\x00", 1), kPresets},
        {"not a sequence at all", der::octets("abc"), kPresets},
        {"empty", "", kPresets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name in the trace identifies which row failed.
        expectFields(scan(c.value), c.expected);
    }
}

// parseQcStatements takes a single statement and returns 0 when it sets a field from it. It
// returns -1 for an unknown OID, a malformed value or a null pointer. The same f is reused across
// calls.
TEST(QcStatements, OneStatementResult) {
    QcFields f;
    const std::string compliance = qc::compliance();
    EXPECT_EQ(parseQcStatements(reinterpret_cast<const unsigned char*>(compliance.data()), compliance.size(), &f), 0);
    EXPECT_EQ(f.compliance, 1);
    const std::string unknown = qc::statement("1.2.3.4");
    EXPECT_EQ(parseQcStatements(reinterpret_cast<const unsigned char*>(unknown.data()), unknown.size(), &f), -1);
    const std::string bad = monetary(der::printable("EUR"), der::integer(1LL << 40), der::integer(0));
    // Amount 2^40 has no trailing decimal zeros to fold, so the statement fails and limitAmount
    // keeps its -1.
    EXPECT_EQ(parseQcStatements(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), &f), -1);
    EXPECT_EQ(f.limitAmount, -1);
    EXPECT_EQ(parseQcStatements(nullptr, 0, &f), -1);
}

}  // namespace
