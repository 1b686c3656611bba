// Raw DER pieces for the extensions the kit writes byte by byte.
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <stdexcept>

#include "pki_kit.h"

namespace testkit::der {

// Uses the short form for under 128 bytes unless longForm is set. Otherwise it writes 0x80 |
// count, then the minimal big-endian length. For example, 300 bytes gives 82 01 2C. The do-while
// writes at least one byte, so empty content with longForm gives 81 00.
std::string tlv(unsigned char tag, const std::string& content, bool longForm) {
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80 && !longForm) {
        out += static_cast<char>(n);
    } else {
        std::string len;
        do {
            len.insert(len.begin(), static_cast<char>(n & 0xFF));
            n >>= 8;
        } while (n != 0);
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + content;
}

std::string seq(const std::string& content, bool longForm) { return tlv(0x30, content, longForm); }
std::string set(const std::string& content, bool longForm) { return tlv(0x31, content, longForm); }

std::string oid(const std::string& dotted) {
    // The flag 1 takes numeric dotted text only. i2d_ASN1_OBJECT returns the full TLV, tag 06
    // included. It is called first with null to size the buffer, then again to write it, advancing
    // p.
    ASN1_OBJECT* obj = OBJ_txt2obj(dotted.c_str(), 1);
    if (obj == nullptr) throw std::runtime_error("bad OID " + dotted);
    int n = i2d_ASN1_OBJECT(obj, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    i2d_ASN1_OBJECT(obj, &p);
    ASN1_OBJECT_free(obj);
    return out;
}

std::string integer(int64_t value) {
    // Minimal two's complement, big-endian.
    std::string bytes;
    // Writes all 8 bytes big-endian, then drops a leading 00 before a byte with its top bit clear,
    // or a leading FF before a byte with its top bit set. The sign is kept: 128 stays 00 80, -1
    // becomes FF, and 0 stays 00.
    for (int i = 7; i >= 0; --i) bytes += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
    while (bytes.size() > 1) {
        auto b0 = static_cast<unsigned char>(bytes[0]);
        auto b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0x00 && (b1 & 0x80) == 0) || (b0 == 0xFF && (b1 & 0x80) != 0)) {
            bytes.erase(0, 1);
        } else {
            break;
        }
    }
    return tlv(0x02, bytes);
}

std::string integerBytes(const std::string& bigEndianContent) { return tlv(0x02, bigEndianContent); }
std::string printable(const std::string& text) { return tlv(0x13, text); }
std::string utf8(const std::string& text) { return tlv(0x0C, text); }
std::string ia5(const std::string& text) { return tlv(0x16, text); }
std::string generalizedTime(const std::string& text) { return tlv(0x18, text); }
std::string octets(const std::string& bytes) { return tlv(0x04, bytes); }

// Spaces, colons and newlines are skipped. Digits pair high nibble first, so "0a:1B" gives 0A 1B.
// Any other character, or a leftover odd digit, throws.
std::string fromHex(const std::string& hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == ':' || c == '\n')
            continue;
        else
            throw std::runtime_error("bad hex text");
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0) throw std::runtime_error("odd hex text");
    return out;
}

std::string toHex(const std::string& bytes) {
    // Writes uppercase hex with no separators, so fromHex reads it back.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::vector<std::string> children(const std::string& element) {
    const auto* start = reinterpret_cast<const unsigned char*>(element.data());
    const unsigned char* p = start;
    long length = 0;
    int tag = 0, cls = 0;
    // Parses the outer header only to find where its content ends. Bit 0x80 of the result marks a
    // parse error.
    if (ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(element.size())) & 0x80)
        throw std::runtime_error("bad DER element");
    const unsigned char* end = p + length;
    std::vector<std::string> out;
    while (p < end) {
        const unsigned char* q = p;
        long inner = 0;
        if (ASN1_get_object(&p, &inner, &tag, &cls, end - p) & 0x80) throw std::runtime_error("bad DER child");
        // ASN1_get_object moves p past the child's header, and the inner length moves it past the
        // content. Each slice from q therefore holds the child's whole TLV, header included.
        p += inner;
        out.emplace_back(reinterpret_cast<const char*>(q), static_cast<size_t>(p - q));
    }
    return out;
}

}  // namespace testkit::der

namespace testkit::qc {

namespace {
const char kCompliance[] = "0.4.0.1862.1.1";
const char kLimitValue[] = "0.4.0.1862.1.2";
const char kRetention[] = "0.4.0.1862.1.3";
const char kSscd[] = "0.4.0.1862.1.4";
const char kPds[] = "0.4.0.1862.1.5";
}  // namespace

// A SEQUENCE of the OID followed by info, which is appended as given (already encoded). Empty info
// gives the OID alone.
std::string statement(const std::string& dottedOid, const std::string& info, bool longForm) {
    return der::seq(der::oid(dottedOid) + info, longForm);
}

std::string compliance() { return statement(kCompliance); }
std::string sscd() { return statement(kSscd); }

// The currency is written as a PrintableString and the amount and exponent as INTEGERs.
// limitValueNumeric writes the currency as an INTEGER instead.
std::string limitValue(const std::string& alphaCurrency, int64_t amount, int64_t exponent) {
    return statement(kLimitValue,
                     der::seq(der::printable(alphaCurrency) + der::integer(amount) + der::integer(exponent)));
}

std::string limitValueNumeric(int64_t currency, int64_t amount, int64_t exponent) {
    return statement(kLimitValue, der::seq(der::integer(currency) + der::integer(amount) + der::integer(exponent)));
}

std::string retentionPeriod(int64_t years) { return statement(kRetention, der::integer(years)); }

std::string pds(const std::string& url, const std::string& language) {
    // The statement holds a SEQUENCE with one inner SEQUENCE: the URL as IA5String and the
    // language as PrintableString.
    return statement(kPds, der::seq(der::seq(der::ia5(url) + der::printable(language))));
}

// Concatenates the encoded statements unchanged and wraps them in one SEQUENCE. longForm forces
// the long length form on that outer SEQUENCE only.
std::string statements(const std::vector<std::string>& list, bool longForm) {
    std::string all;
    for (const auto& s : list) all += s;
    return der::seq(all, longForm);
}

}  // namespace testkit::qc
