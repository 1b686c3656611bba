// M7M_union's writer. Files written here are read by earlier releases and
// other programs, so the layout stays byte for byte what it always was; only
// a content that holds the boundary text (which would end its part early)
// makes the writer pick another boundary.
#include <openssl/rand.h>

#include <array>
#include <string>

#include "m7m/m7m.h"

namespace halvard::m7m {
namespace {

constexpr const char* kEnvelopeType = "application/pkcs7-mime; smime-type=signed-data;";
constexpr const char* kTimeMarkType = "application/timestamp-reply;";
constexpr int kBoundaryAttempts = 8;

// Quotes and line ends would break the header line they are written into.
std::string headerSafeName(const char* path) {
    std::string name;
    for (char c : pathBaseName(path))
        if (c != '"' && c != '\r' && c != '\n') name += c;
    return name;
}

bool holds(M7mInput& in, const std::string& text) { return in.find(0, text).has_value(); }

// The boundary must occur in neither content. Another one keeps the old text
// as its start, a hex tail (never "Signo", never a quote) and stays well
// under MIME's 70 characters.
std::optional<std::string> chooseBoundary(M7mInput& envelope, M7mInput& timeMark) {
    std::string boundary = kBoundary;
    for (int attempt = 0; attempt < kBoundaryAttempts; ++attempt) {
        if (!holds(envelope, boundary) && !holds(timeMark, boundary)) {
            if (envelope.failed() || timeMark.failed()) return std::nullopt;
            return boundary;
        }
        std::array<unsigned char, 16> random{};
        if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return std::nullopt;
        static const char kHex[] = "0123456789abcdef";
        boundary = std::string(kBoundary) + "-";
        for (unsigned char b : random) {
            boundary += kHex[b >> 4];
            boundary += kHex[b & 0x0F];
        }
    }
    return std::nullopt;
}

void writePartHeaders(M7mOutput& out, const char* type, const std::string& name, const char* description) {
    out.write("Content-Type: " + std::string(type) + " name=\"" + name + "\"\r\n");
    out.write("Content-Transfer-Encoding: binary\r\n");
    out.write("Content-Disposition: attachment; filename=\"" + name + "\"\r\n");
    out.write("Content-Description: " + std::string(description) + "\r\n");
    out.write("\r\n");
}

bool copyWhole(M7mInput& in, M7mOutput& out) {
    // Up to the end of the file: the size is whatever the file holds now.
    std::string block(M7mInput::kBlock, '\0');
    for (int64_t at = 0;;) {
        const ssize_t n = in.readBlock(at, block.data(), block.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (!out.write(block.data(), static_cast<size_t>(n))) return false;
        at += n;
    }
}

}  // namespace

std::string pathBaseName(const char* path) {
    if (path == nullptr) return "";
    std::string text = path;
    const size_t cut = text.find_last_of("\\/");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

int m7mWrite(const char* envelopePath, const char* timeMarkPath, const char* outputPath) {
    // Both inputs first: a missing time mark must not leave an output behind.
    M7mInput envelope;
    M7mInput timeMark;
    if (!envelope.open(envelopePath) || !timeMark.open(timeMarkPath)) return 1;
    const std::optional<std::string> boundary = chooseBoundary(envelope, timeMark);
    if (!boundary) return 1;

    M7mOutput out;
    if (!out.open(outputPath)) return 1;
    // Writing over an input would destroy it: refuse, touching nothing.
    if (out.id() == envelope.id() || out.id() == timeMark.id()) return 1;
    out.truncate();

    out.write("Mime-Version: 1.0\r\n");
    out.write("Content-Type: multipart/mixed; boundary=\"" + *boundary + "\"\r\n");
    out.write("\r\n");
    out.write("--" + *boundary + "\r\n");
    writePartHeaders(out, kEnvelopeType, headerSafeName(envelopePath), "Signed envelope");
    bool ok = copyWhole(envelope, out);
    out.write("\r\n");
    out.write("--" + *boundary + "\r\n");
    writePartHeaders(out, kTimeMarkType, headerSafeName(timeMarkPath), "time-stamp response");
    ok = ok && copyWhole(timeMark, out);
    out.write("\r\n");
    out.write("--" + *boundary + "--\r\n");
    if (!ok || !out.finish()) {
        out.discard();
        return 1;
    }
    return 0;
}

}  // namespace halvard::m7m
