// Base64 encoder and decoder. The decoder stops at the NUL terminator of its
// text and never reads past it; sizes are size_t throughout so a large input
// cannot wrap a length check.
#include "common/base64.h"

#include <cassert>
#include <cstdint>
#include <vector>

#include "halvard.h"
#include "log/log.h"

namespace halvard {

namespace {

// Index 0..63 gives the output character; DecodeTable inverts this mapping.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Classes of the 128 ASCII characters; bytes of 128 or more never reach it.
enum : int8_t { kInvalid = -1, kPad = -2, kSkip = -3 };

// Built once, at static initialisation: each ASCII byte maps to its 6-bit value, to pad, to skip
// or to invalid.
struct DecodeTable {
    int8_t value[128];
    DecodeTable() {
        for (auto& v : value) v = kInvalid;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
        value[static_cast<unsigned char>('=')] = kPad;
        // Line ends are skipped so text broken into lines still decodes.
        value[static_cast<unsigned char>('\r')] = kSkip;
        value[static_cast<unsigned char>('\n')] = kSkip;
    }
};

const DecodeTable kDecode;

}  // namespace

int base64Encode(const unsigned char* input, size_t length, char* output, size_t* outLength) {
    if (input == nullptr || output == nullptr || outLength == nullptr) return TOLM_FAIL;
    // groups is ceil(length / 3): 4 input bytes give 2 groups, so 9 bytes are needed with the
    // terminator.
    const size_t groups = length / 3 + (length % 3 != 0);
    // Keeps groups * 4 + 1 from wrapping size_t.
    if (groups > (SIZE_MAX - 1) / 4) return TOLM_FAIL;
    const size_t needed = groups * 4 + 1;
    // Checked before any write, so a short buffer leaves output untouched.
    if (*outLength < needed) {
        log::engineDebug("Not enought space '%zu' to process '%zu': needed '%zu' bytes", *outLength, length, needed);
        return TOLM_FAIL;
    }
    size_t out = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes packed into 24 bits, sliced into four 6-bit indexes: "Man" (0x4D 0x61 0x6E)
        // becomes "TWFu".
        const uint32_t v = uint32_t{input[i]} << 16 | uint32_t{input[i + 1]} << 8 | input[i + 2];
        output[out++] = kAlphabet[v >> 18 & 63];
        output[out++] = kAlphabet[v >> 12 & 63];
        output[out++] = kAlphabet[v >> 6 & 63];
        output[out++] = kAlphabet[v & 63];
    }
    // rest is 0, 1 or 2.
    const size_t rest = length - i;
    if (rest != 0) {
        uint32_t v = uint32_t{input[i]} << 16;
        if (rest == 2) v |= uint32_t{input[i + 1]} << 8;
        output[out++] = kAlphabet[v >> 18 & 63];
        output[out++] = kAlphabet[v >> 12 & 63];
        // One leftover byte gives two characters and "=="; two give three characters and "=".
        output[out++] = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        output[out++] = '=';
    }
    assert(out + 1 == needed);
    output[out] = '\0';
    *outLength = out;
    return TOLM_OK;
}

int base64DecodeQuantum(const char* text, uint32_t* value, size_t* consumed) {
    uint32_t acc = 0;
    size_t pos = 0;
    int data = 0;
    // Skipped line ends advance pos but do not count toward the four data characters.
    while (data < 4) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c >= 128) return TOLM_FAIL;
        if (c == '\0') {
            // A terminator before any data is a clean end (0 bytes); one in mid-group is an error.
            if (data != 0) return TOLM_FAIL;
            break;
        }
        const int8_t cls = kDecode.value[c];
        // "=" ends the group without being consumed.
        if (cls == kPad) break;
        if (cls == kInvalid) return TOLM_FAIL;
        ++pos;
        if (cls == kSkip) continue;
        acc |= uint32_t(cls) << (18 - 6 * data);
        ++data;
    }
    *value = acc;
    *consumed = pos;
    // Four characters yield 3 bytes, three yield 2, two yield 1, and a lone character yields 0.
    return data * 6 / 8;
}

ptrdiff_t base64Decode(unsigned char* output, const char* text, size_t capacity) {
    if (output == nullptr || text == nullptr) return TOLM_FAIL;
    size_t written = 0;
    const char* p = text;
    for (;;) {
        uint32_t value = 0;
        size_t consumed = 0;
        const int bytes = base64DecodeQuantum(p, &value, &consumed);
        if (bytes < 0) return TOLM_FAIL;
        // Zero bytes means the text ended, or hit "=", at a group boundary.
        if (bytes == 0) break;
        for (int k = 0; k < bytes; ++k) {
            // Checked per byte, so bytes decoded before capacity runs out stay in output.
            if (written >= capacity) return TOLM_FAIL;
            // Byte k takes bits 23..16, 15..8, then 7..0 of the accumulator.
            output[written++] = static_cast<unsigned char>(value >> (16 - 8 * k));
        }
        p += consumed;
        // A short group means padding was reached; anything after it is not read.
        if (bytes < 3 || *p == '\0') break;
    }
    return static_cast<ptrdiff_t>(written);
}

bool base64DecodeText(const std::string& text, std::string* decoded) {
    // Four characters give at most three bytes.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    // c_str stops decoding at the first NUL the string holds.
    const ptrdiff_t size = base64Decode(bytes.data(), text.c_str(), bytes.size());
    // Text that decodes to nothing, such as "" or "====", is reported as failure too.
    if (size <= 0) return false;
    decoded->assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(size));
    return true;
}

}  // namespace halvard
