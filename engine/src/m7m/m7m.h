// ".m7m": a signed envelope and its RFC 3161 time mark joined into one MIME
// multipart/mixed file. The writer lays it out byte for byte as earlier
// releases did (boundary "BrenvikorSPA2008", CR LF lines, parts copied
// verbatim); the reader also takes the files of other producers that follow
// the same layout, LF line ends and the "Signo" boundaries included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "m7m/m7m_file.h"

namespace halvard::m7m {

inline constexpr const char* kBoundary = "BrenvikorSPA2008";
// Boundaries holding this come from a producer that ends the boundary line
// with one character only; the reader switches its rule on it.
inline constexpr const char* kSignoMarker = "Signo";
// A boundary value longer than this is refused (MIME allows 70).
inline constexpr size_t kBoundaryWindow = 100;
// Header lines are read to their end; this much of each is kept, enough for
// the lines we write for a 255-byte file name.
inline constexpr size_t kHeaderLineKeep = 1024;

// A part: the bytes from start up to, not including, end.
struct PartRange {
    int64_t start = 0;
    int64_t end = 0;
    bool base64 = false;
};

// One read of an ".m7m".
struct ParseRecord {
    int status = 1;  // 0 read, 1 not read
    std::string path;
    std::string envelopeName;
    std::string timeMarkName;
    PartRange timeMark;
    PartRange envelope;
    // With the digest asked for: the envelope part's digest by the time
    // mark's imprint algorithm (none for other algorithms).
    unsigned char digest[64] = {};
    unsigned int digestLength = 0;
};

// The writer behind M7M_union: 0, or 1 when an input cannot be opened, the
// output names an input or cannot be created, or a write fails (the output
// is then removed).
int m7mWrite(const char* envelopePath, const char* timeMarkPath, const char* outputPath);

// The reader behind M7M_divide and the M7M_ getters.
ParseRecord m7mParse(const char* path, bool digestWanted);
// The same on a file already open (so that a caller copies parts of the very
// file that was read).
ParseRecord m7mParse(M7mInput& in, const char* path, bool digestWanted);

// The splitter behind M7M_divide: 0, or 1 when the file is not a readable
// ".m7m", an output names the input or the other output, or an output cannot
// be written (both outputs are then removed).
int m7mDivide(const char* m7mPath, const char* envelopeOutputPath, const char* timeMarkOutputPath);

// The text after the last '\' or '/'.
std::string pathBaseName(const char* path);

// Kinds of the five header lines the reader knows (by upper-cased prefix).
enum class HeaderKind { None, MimeVersion, TransferEncoding, ContentType, Disposition, Description };
HeaderKind mimeHeaderKind(const std::string& line);

// One line: up to LF or the end of the file, CR LF ending it too and a lone
// CR inside the line dropped; kHeaderLineKeep bytes of it kept. None at the
// end of the file, or for a lone CR at the start of a line (malformed).
std::optional<std::string> mimeReadLine(M7mInput& in);

// The value of boundary="...", up to the next quote or the end of the line;
// none when the line lacks that quoted form, or the value is empty or longer
// than kBoundaryWindow.
std::optional<std::string> mimeBoundaryValue(const std::string& line);

}  // namespace halvard::m7m
