// BER dump: a developer aid that walks a BER/DER file element by element and
// renders its tags, offsets and lengths as an XML tree (libxml2's memory text
// writer, declaration encoding ISO-8859-1, no indentation).
//
// Hostile files end the walk, never the process: nesting and the XML text
// are capped, a child that makes no progress or an element that runs past
// the end of the file stops it. Each such stop writes an "error" element and
// the document is still closed well-formed.
#pragma once

#include <libxml/xmlwriter.h>

#include <cstdint>
#include <string>
#include <vector>

namespace halvard::ber {

// The environment variable that names the file BER_TEST dumps. There is no
// built-in default.
constexpr const char* kBerDumpFileVariable = "OSTROVA_BER_DUMP_FILE";

struct DumpLimits {
    int maxDepth = 64;
    // Text written to the XML buffer before the walk stops.
    size_t maxXmlBytes = 32u << 20;
};

// What BER_TEST prints: the XML document, then the line about the byte after
// the dumped element. -1 (and nothing to print) when the file cannot be
// opened or the buffer, the writer or the document cannot be made.
int dumpFile(const std::string& path, const DumpLimits& limits, std::string* printed);

// The element name of a universal tag number (0..31).
const char* berTagName(unsigned number);

// The dumped file's bytes, read through a window that moves with the walk
// (the walk reads forwards and looks one or two bytes ahead).
class FileBytes {
public:
    FileBytes(int fd, int64_t size) : fd_(fd), size_(size) {}
    int64_t size() const { return size_; }
    // The byte at offset, or -1 past the end (or when reading fails).
    int at(int64_t offset);

private:
    int fd_;
    int64_t size_;
    std::vector<unsigned char> window_;
    int64_t windowStart_ = 0;
};

// The walk's state; berDumpNode dumps the element at offset and returns the
// offset after it.
struct Walk {
    xmlTextWriterPtr writer = nullptr;
    xmlBufferPtr buffer = nullptr;  // where the writer's text ends up
    FileBytes* bytes = nullptr;
    DumpLimits limits;
    int depth = 0;
    bool stopped = false;  // a hostile case ended the walk
    bool failed = false;   // the writer itself failed
};
int64_t berDumpNode(Walk& walk, int64_t offset);

}  // namespace halvard::ber
