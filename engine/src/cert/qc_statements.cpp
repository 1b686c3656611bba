// Qualified-certificate statements, decoded as DER one level at a time.
// OpenSSL 3.0 has no type for them. Statements the record does not know
// (QcPDS, QcType, national ones) are skipped, so a real certificate that
// lists QcPDS before QcSSCD still shows QcSSCD.
#include "cert/qc_statements.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "cert/cert_record.h"
#include "cert/der_sequence.h"
#include "common/ossl.h"

namespace halvard::cert {

namespace {

// ETSI EN 319 412-5 statement identifiers (id-etsi-qcs 0.4.0.1862.1.x).
enum class Statement { Unknown, Compliance, LimitValue, RetentionPeriod, Sscd };

Statement statementOf(const ASN1_OBJECT* id) {
    static const unsigned char prefix[] = {0x04, 0x00, 0x8E, 0x46, 0x01};  // 0.4.0.1862.1
    const unsigned char* data = OBJ_get0_data(id);
    size_t length = OBJ_length(id);
    if (data == nullptr || length != sizeof prefix + 1 || memcmp(data, prefix, sizeof prefix) != 0) {
        return Statement::Unknown;
    }
    switch (data[sizeof prefix]) {
        case 1:
            return Statement::Compliance;
        case 2:
            return Statement::LimitValue;
        case 3:
            return Statement::RetentionPeriod;
        case 4:
            return Statement::Sscd;
        default:
            return Statement::Unknown;
    }
}

bool intOf(const ASN1_TYPE* element, int* out) {
    if (element == nullptr || (element->type != V_ASN1_INTEGER && element->type != V_ASN1_NEG_INTEGER)) return false;
    int64_t value = 0;
    if (ASN1_INTEGER_get_int64(&value, element->value.integer) != 1) return false;
    if (value < INT_MIN || value > INT_MAX) return false;
    *out = static_cast<int>(value);
    return true;
}

// Longest amount decoded (10^154): every fold costs a pass over the number,
// so a hostile megabyte-long amount must not reach the loop below.
constexpr int kMaxAmountBytes = 64;

// amount x 10^exponent with a long amount: trailing decimal zeros of an
// amount too large for an int move into the exponent.
bool limitOf(const ASN1_TYPE* amountElement, const ASN1_TYPE* exponentElement, int* amount, int* exponent) {
    if (amountElement == nullptr || exponentElement == nullptr) return false;
    if (amountElement->type != V_ASN1_INTEGER && amountElement->type != V_ASN1_NEG_INTEGER) return false;
    if (exponentElement->type != V_ASN1_INTEGER && exponentElement->type != V_ASN1_NEG_INTEGER) return false;
    int64_t exp = 0;
    if (ASN1_INTEGER_get_int64(&exp, exponentElement->value.integer) != 1) return false;
    if (ASN1_STRING_length(amountElement->value.integer) > kMaxAmountBytes) return false;
    BigNumPtr value(ASN1_INTEGER_to_BN(amountElement->value.integer, nullptr));
    if (!value) return false;
    BigNumPtr limit(BN_new());
    BigNumPtr lowest(BN_new());
    if (!limit || !lowest || !BN_set_word(limit.get(), INT_MAX) || !BN_set_word(lowest.get(), INT_MAX)) return false;
    BN_set_negative(lowest.get(), 1);
    if (!BN_sub_word(lowest.get(), 1)) return false;  // INT_MIN
    while (BN_cmp(value.get(), limit.get()) > 0 || BN_cmp(value.get(), lowest.get()) < 0) {
        // A remainder (or (BN_ULONG)-1 on error) ends it as malformed, so the
        // value may be divided in place.
        if (BN_div_word(value.get(), 10) != 0 || exp >= INT_MAX) return false;
        ++exp;
    }
    if (exp < INT_MIN || exp > INT_MAX) return false;
    BN_ULONG magnitude = BN_get_word(value.get());
    int64_t v = static_cast<int64_t>(magnitude);
    if (BN_is_negative(value.get())) v = -v;
    *amount = static_cast<int>(v);
    *exponent = static_cast<int>(exp);
    return true;
}

// MonetaryValue ::= SEQUENCE { currency Iso4217CurrencyCode, amount INTEGER,
// exponent INTEGER }; the currency is a PrintableString of three letters or
// an INTEGER.
int parseLimitValue(const ASN1_TYPE* info, QcFields* fields) {
    Asn1SequencePtr monetary = decodeSequence(info);
    if (!monetary || elementCount(monetary.get()) != 3) return -1;
    const ASN1_TYPE* currencyElement = elementAt(monetary.get(), 0);
    int currency = 0;
    if (currencyElement->type == V_ASN1_PRINTABLESTRING) {
        const ASN1_STRING* text = currencyElement->value.printablestring;
        if (ASN1_STRING_length(text) != 3) return -1;
        char alpha[4] = {};
        memcpy(alpha, ASN1_STRING_get0_data(text), 3);
        currency = currencyNumericCode(alpha);
    } else if (!intOf(currencyElement, &currency)) {
        return -1;
    }
    int amount = 0;
    int exponent = 0;
    if (!limitOf(elementAt(monetary.get(), 1), elementAt(monetary.get(), 2), &amount, &exponent)) return -1;
    fields->limitCurrency = currency;
    fields->limitAmount = amount;
    fields->limitExponent = exponent;
    return 0;
}

}  // namespace

int parseQcStatements(const unsigned char* statement, size_t length, QcFields* fields) {
    Asn1SequencePtr seq = decodeSequence(statement, length);
    int count = elementCount(seq.get());
    if (count < 1 || count > 2) return -1;
    const ASN1_TYPE* id = elementAt(seq.get(), 0);
    if (id->type != V_ASN1_OBJECT) return -1;
    const ASN1_TYPE* info = count == 2 ? elementAt(seq.get(), 1) : nullptr;
    switch (statementOf(id->value.object)) {
        case Statement::Compliance:
            fields->compliance = 1;
            return 0;
        case Statement::Sscd:
            fields->sscd = 1;
            return 0;
        case Statement::LimitValue:
            return parseLimitValue(info, fields);
        case Statement::RetentionPeriod: {
            int years = 0;
            if (!intOf(info, &years)) return -1;
            fields->retentionPeriod = years;
            return 0;
        }
        case Statement::Unknown:
            break;
    }
    return -1;
}

void scanQcStatements(const unsigned char* value, size_t length, QcFields* fields) {
    Asn1SequencePtr statements = decodeSequence(value, length);
    for (int i = 0; i < elementCount(statements.get()); ++i) {
        const ASN1_TYPE* element = elementAt(statements.get(), i);
        if (element->type != V_ASN1_SEQUENCE) continue;
        const ASN1_STRING* encoding = element->value.sequence;
        parseQcStatements(ASN1_STRING_get0_data(encoding), static_cast<size_t>(ASN1_STRING_length(encoding)), fields);
    }
}

}  // namespace halvard::cert
