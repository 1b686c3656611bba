// The ".m7m" reader. Files come from anywhere: every line is read to its end
// with a bounded prefix kept, every offset is checked against the part it
// belongs to, and a part without its closing boundary makes the file
// unreadable rather than being cut at the end of the file.
#include <cctype>
#include <cstring>

#include "m7m/m7m.h"
#include "m7m/m7m_parts.h"

namespace halvard::m7m {
namespace {

bool startsWithUpper(const std::string& line, const char* upperPrefix) {
    const size_t n = strlen(upperPrefix);
    if (line.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (toupper(static_cast<unsigned char>(line[i])) != upperPrefix[i]) return false;
    return true;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The text after name=" up to the next quote (the end of the kept line when
// the quote is missing); "" when there is no name=".
std::string quotedName(const std::string& line) {
    const size_t at = line.find("name=\"");
    if (at == std::string::npos) return "";
    const size_t from = at + 6;
    const size_t quote = line.find('"', from);
    return line.substr(from, quote == std::string::npos ? std::string::npos : quote - from);
}

enum class PartKind { Unknown, Envelope, TimeMark };

// Top headers up to the first empty line; the boundary, or none.
std::optional<std::string> readTopHeaders(M7mInput& in) {
    std::optional<std::string> boundary;
    for (;;) {
        std::optional<std::string> line = mimeReadLine(in);
        if (!line) return std::nullopt;
        const HeaderKind kind = mimeHeaderKind(*line);
        if (kind == HeaderKind::None) {
            if (!line->empty()) return std::nullopt;
            return boundary;
        }
        if (kind != HeaderKind::ContentType) continue;
        if (!contains(*line, "multipart/mixed")) return std::nullopt;
        if (contains(*line, "boundary")) {
            boundary = mimeBoundaryValue(*line);
        } else {
            std::optional<std::string> next = mimeReadLine(in);
            if (!next || !contains(*next, "boundary")) return std::nullopt;
            boundary = mimeBoundaryValue(*next);
        }
        if (!boundary) return std::nullopt;
    }
}

// The end of a part whose closing boundary value starts at boundaryAt: before
// the "--" and one line end, never before the part's start.
int64_t partEnd(M7mInput& in, int64_t start, int64_t boundaryAt) {
    int64_t end = boundaryAt;
    const int64_t room = std::min<int64_t>(end - start, 4);
    const std::string before = in.readAt(end - room, static_cast<size_t>(room));
    size_t tail = before.size();
    if (tail >= 2 && before.compare(tail - 2, 2, "--") == 0) tail -= 2;
    if (tail >= 2 && before.compare(tail - 2, 2, "\r\n") == 0)
        tail -= 2;
    else if (tail >= 1 && before[tail - 1] == '\n')
        tail -= 1;
    return end - static_cast<int64_t>(before.size() - tail);
}

}  // namespace

HeaderKind mimeHeaderKind(const std::string& line) {
    if (startsWithUpper(line, "MIME-VERSION")) return HeaderKind::MimeVersion;
    if (startsWithUpper(line, "CONTENT-TRANSFER-ENCODING")) return HeaderKind::TransferEncoding;
    if (startsWithUpper(line, "CONTENT-TYPE")) return HeaderKind::ContentType;
    if (startsWithUpper(line, "CONTENT-DISPOSITION")) return HeaderKind::Disposition;
    if (startsWithUpper(line, "CONTENT-DESCRIPTION")) return HeaderKind::Description;
    return HeaderKind::None;
}

std::optional<std::string> mimeReadLine(M7mInput& in) {
    std::string line;
    bool any = false;
    for (;;) {
        const int c = in.get();
        if (c < 0) {
            if (!any) return std::nullopt;
            return line;
        }
        if (c == '\n') return line;
        if (c == '\r') {
            const int next = in.get();
            if (next == '\n') return line;
            if (next >= 0) in.seek(in.tell() - 1);
            if (!any) return std::nullopt;
            continue;  // a lone CR inside a line is dropped
        }
        any = true;
        if (line.size() < kHeaderLineKeep) line += static_cast<char>(c);
    }
}

std::optional<std::string> mimeBoundaryValue(const std::string& line) {
    const size_t at = line.find("boundary=\"");
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + 10;
    const size_t quote = line.find('"', from);
    std::string value = line.substr(from, quote == std::string::npos ? std::string::npos : quote - from);
    if (value.empty() || value.size() > kBoundaryWindow) return std::nullopt;
    return value;
}

ParseRecord m7mParse(const char* path, bool digestWanted) {
    M7mInput in;
    if (path == nullptr || !in.open(path)) {
        ParseRecord record;
        if (path != nullptr) record.path = path;
        return record;
    }
    return m7mParse(in, path, digestWanted);
}

ParseRecord m7mParse(M7mInput& in, const char* path, bool digestWanted) {
    ParseRecord record;
    record.path = path != nullptr ? path : "";
    in.seek(0);

    const std::optional<std::string> boundary = readTopHeaders(in);
    if (!boundary) return record;
    const bool oneCharLineEnd = boundary->find(kSignoMarker) != std::string::npos;

    bool failed = false;
    bool envelopeFound = false;
    bool timeMarkFound = false;
    int64_t position = in.tell();
    for (;;) {
        const std::optional<int64_t> at = in.find(position, *boundary);
        if (!at) return record;
        in.seek(*at + static_cast<int64_t>(boundary->size()));
        const int first = in.get();
        if (!oneCharLineEnd && first != '\n' && first >= 0) in.get();

        PartKind kind = PartKind::Unknown;
        bool base64 = false;
        for (;;) {
            std::optional<std::string> line = mimeReadLine(in);
            if (!line) return record;
            const HeaderKind header = mimeHeaderKind(*line);
            if (header == HeaderKind::None) {
                if (!line->empty()) failed = true;
                break;
            }
            if (header == HeaderKind::ContentType) {
                kind =
                    contains(*line, "application/timestamp-response") || contains(*line, "application/timestamp-reply")
                        ? PartKind::TimeMark
                        : PartKind::Envelope;
                // Kept at once: the getters give the names of a file cut
                // short as far as they were read.
                (kind == PartKind::TimeMark ? record.timeMarkName : record.envelopeName) = quotedName(*line);
            }
            if (contains(*line, "Content-Transfer-Encoding")) {
                if (contains(*line, "base64"))
                    base64 = true;
                else if (contains(*line, "binary"))
                    base64 = false;
                else
                    failed = true;
            }
        }

        const int64_t start = in.tell();
        const std::optional<int64_t> closing = in.find(start, *boundary);
        if (!closing) return record;
        const PartRange range{start, partEnd(in, start, *closing), base64};
        if (kind == PartKind::TimeMark) {
            record.timeMark = range;
            timeMarkFound = true;
        } else {
            record.envelope = range;
            if (kind == PartKind::Envelope) envelopeFound = true;
        }
        if (in.failed()) return record;
        if (envelopeFound && timeMarkFound) break;
        position = range.end;
    }
    if (failed) return record;
    record.status = 0;
    if (digestWanted) digestEnvelopePart(in, &record);
    return record;
}

}  // namespace halvard::m7m
