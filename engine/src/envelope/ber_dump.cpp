// BER dump (see the header): the element walk and the document around it.
#include "envelope/ber_dump.h"

#include <fcntl.h>
#include <libxml/xmlstring.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ossl.h"
#include "common/unique_fd.h"
#include "platform/posix/posix_file.h"

namespace halvard::ber {
namespace {

// A read outside the current window reloads this many bytes starting at the requested offset, so a
// forward walk costs one read per 64 KiB.
constexpr size_t kWindow = 64 * 1024;

// Indexed by universal tag number, the identifier's low five bits; numbers 14, 15 and 31 print as
// "error", and every name is emitted exactly as written here.
const char* const kTagNames[32] = {
    "EOC",           "BOOLEAN",         "INTEGER",       "BIT_STRING",      "OCTECT_STRING",
    "NULL",          "OBJECT_ID",       "OBJECT_DESC",   "EXTERNAL",        "REAL",
    "ENUMERATED",    "EMBEDDED_PDV",    "UTF8STRING",    "RELATIVE_OID",    "error",
    "error",         "SEQUENCE",        "SET",           "NUMERICSTRING",   "PRINTABLESTRING",
    "T61STRING",     "VIDEOTEXTSTRING", "IA5STRING",     "UTCTIME",         "GENERALIZEDTIME",
    "GRAPHICSTRING", "VISIBLESTRING",   "GENERALSTRING", "UNIVERSALSTRING", "CHARACTER_STRING",
    "BMPSTRING",     "error",
};

// Reasons of the error element: the first two are the format's own, the
// others mark where a hostile file ended the walk.
constexpr const char* kUnknownTag = "UNKNOW TAG";
constexpr const char* kLengthOverflow = "BUFFER OWERFLOW";
constexpr const char* kTruncated = "TRUNCATED";
constexpr const char* kNoProgress = "NO PROGRESS";
constexpr const char* kTooDeep = "TOO DEEP";
constexpr const char* kTooLarge = "OUTPUT TOO LARGE";

// Every writer call reports the bytes it wrote, or -1.
void count(Walk& walk, int result) {
    // Only failure is kept: byte counts are ignored, and once set, failed stays set for the rest
    // of the dump.
    if (result < 0) walk.failed = true;
}

void startElement(Walk& walk, const char* name) { count(walk, xmlTextWriterStartElement(walk.writer, BAD_CAST name)); }

void endElement(Walk& walk) { count(walk, xmlTextWriterEndElement(walk.writer)); }

void attribute(Walk& walk, const char* name, const std::string& value) {
    count(walk, xmlTextWriterWriteAttribute(walk.writer, BAD_CAST name, BAD_CAST value.c_str()));
}

void attribute(Walk& walk, const char* name, int64_t value) { attribute(walk, name, std::to_string(value)); }

void errorElement(Walk& walk, const char* reason) {
    startElement(walk, "error");
    attribute(walk, "motivo", reason);
    endElement(walk);
}

// At most one error element comes from stops; the unknown-tag and length errors call errorElement
// directly and let the walk go on.
void stop(Walk& walk, const char* reason) {
    if (walk.stopped) return;
    errorElement(walk, reason);
    walk.stopped = true;
}

bool halted(const Walk& walk) { return walk.stopped || walk.failed; }

int byteAt(Walk& walk, int64_t offset) { return walk.bytes->at(offset); }

// Children of a definite-length element, from child up to end.
void walkDefinite(Walk& walk, int64_t child, int64_t end) {
    while (child < end && !halted(walk)) {
        // Catches a declared length longer than the file, e.g. a SEQUENCE claiming 100 bytes of a
        // 50-byte file, once the next child would start at or past offset 50.
        if (child >= walk.bytes->size()) {
            stop(walk, kTruncated);
            return;
        }
        const int64_t next = berDumpNode(walk, child);
        // berDumpNode returns its own offset when the walk has halted or no tag could be read;
        // without this check the loop would never end.
        if (next <= child) {
            stop(walk, kNoProgress);
            return;
        }
        child = next;
    }
}

// Children of an indefinite-length element, up to and with its
// end-of-contents octets; the offset after them (or where the walk ended).
int64_t walkIndefinite(Walk& walk, int64_t child) {
    while (!halted(walk)) {
        const int first = byteAt(walk, child);
        // A file that ends before the end-of-contents octets stops with TRUNCATED.
        if (first < 0) {
            stop(walk, kTruncated);
            break;
        }
        // Looked for before every child, so an empty element ends at once.
        if (first == 0 && byteAt(walk, child + 1) == 0) {
            startElement(walk, "EOC");
            attribute(walk, "tag", 0);
            attribute(walk, "startoffset", child);
            attribute(walk, "complex", 0);
            attribute(walk, "endoffset", child + 2);
            endElement(walk);
            return child + 2;
        }
        const int64_t next = berDumpNode(walk, child);
        if (next <= child) {
            stop(walk, kNoProgress);
            break;
        }
        child = next;
    }
    return child;
}

// Path bytes that are not UTF-8 are taken as ISO-8859-1, the document's own
// encoding, so they come out as they are.
std::string pathText(const std::string& path) {
    // xmlCheckUTF8 is nonzero for valid UTF-8; otherwise each byte above 0x7F becomes its two-byte
    // UTF-8 form, e.g. 0xE9 gives 0xC3 0xA9.
    if (xmlCheckUTF8(BAD_CAST path.c_str())) return path;
    std::string text;
    for (unsigned char c : path) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Reads the byte at offset as a length octet: up to 127 a short length, 128 indefinite, above that
// a count of length octets (0x82 gives "next n bytes:2"); past the end byteAt yields -1, printed
// "lunghezza:-1".
std::string nextByteLine(Walk& walk, int64_t offset) {
    const int next = byteAt(walk, offset);
    if (next <= 127) return "lunghezza:" + std::to_string(next);
    if (next == 128) return "lunghezza indefinita";
    return "next n bytes:" + std::to_string(next - 128);
}

}  // namespace

int FileBytes::at(int64_t offset) {
    if (offset < 0 || offset >= size_) return -1;
    // Any offset before the window or beyond its loaded bytes reloads; a short read shrinks the
    // window to what came, and a failed or empty read leaves it empty so the answer is -1.
    if (offset < windowStart_ || offset - windowStart_ >= static_cast<int64_t>(window_.size())) {
        window_.resize(kWindow);
        const ssize_t got = platform::preadRetrying(fd_, window_.data(), kWindow, offset);
        window_.resize(got > 0 ? static_cast<size_t>(got) : 0);
        windowStart_ = offset;
        if (window_.empty()) return -1;
    }
    return window_[static_cast<size_t>(offset - windowStart_)];
}

const char* berTagName(unsigned number) { return number < 32 ? kTagNames[number] : "error"; }

int64_t berDumpNode(Walk& walk, int64_t offset) {
    if (halted(walk)) return offset;
    // The buffer trails the writer by at most its output chunk.
    if (static_cast<size_t>(xmlBufferLength(walk.buffer)) > walk.limits.maxXmlBytes) {
        stop(walk, kTooLarge);
        return offset;
    }
    const int tag = byteAt(walk, offset);
    // No tag byte: returning the same offset lets the caller's no-progress check end its loop.
    if (tag < 0) return offset;
    int64_t position = offset + 1;
    // Identifier octet: bits 7-6 class, bit 5 constructed, bits 4-0 number; e.g. 0x30 is universal
    // constructed 16 (SEQUENCE), 0xA0 context-specific constructed 0.
    const int tagClass = tag & 0xC0;
    const bool constructed = (tag & 0x20) != 0;
    const unsigned number = static_cast<unsigned>(tag & 0x1F);
    // Application and private tags get an error element but no stop: the walk resumes one byte on,
    // reading the following bytes as new identifiers.
    if (tagClass == 0x40 || tagClass == 0xC0) {
        errorElement(walk, kUnknownTag);
        return position;
    }
    // Checked before the element is opened, so the TOO DEEP element lands inside the parent.
    if (walk.depth >= walk.limits.maxDepth) {
        stop(walk, kTooDeep);
        return offset;
    }
    if (tagClass == 0) {
        startElement(walk, berTagName(number));
        attribute(walk, "tag", number);
    } else {
        startElement(walk, "CONT");
        attribute(walk, "value", number);
    }
    attribute(walk, "startoffset", offset);
    attribute(walk, "complex", constructed ? 1 : 0);

    const int lengthByte = byteAt(walk, position);
    if (lengthByte < 0) {
        stop(walk, kTruncated);
        endElement(walk);
        return position;
    }
    ++position;
    // The end is known only after the end-of-contents octets, hence -1; a primitive element with
    // this length gets no contents and the walk resumes right after its length octet.
    if (lengthByte == 0x80) {
        attribute(walk, "endoffset", -1);
        if (constructed) {
            ++walk.depth;
            position = walkIndefinite(walk, position);
            --walk.depth;
        }
        endElement(walk);
        return position;
    }
    // Long-form lengths over three octets (0x84 and up) get an error element, and the walk resumes
    // at the first length octet, read as a tag; three octets cap lengths at 16,777,215.
    if (lengthByte > 0x83) {
        errorElement(walk, kLengthOverflow);
        endElement(walk);
        return position;
    }
    int64_t length = lengthByte;
    if (lengthByte > 0x80) {
        length = 0;
        // Length octets are big-endian: 82 01 00 gives 256 and leaves position four bytes past the
        // identifier.
        for (int i = 0; i < lengthByte - 0x80; ++i) {
            const int b = byteAt(walk, position);
            if (b < 0) {
                stop(walk, kTruncated);
                endElement(walk);
                return position;
            }
            length = (length << 8) | b;
            ++position;
        }
    }
    // The declared end is returned even when the children stopped earlier, so the parent goes on
    // from that end.
    const int64_t end = position + length;
    attribute(walk, "endoffset", end);
    if (constructed) {
        ++walk.depth;
        walkDefinite(walk, position, end);
        --walk.depth;
    } else if (end > walk.bytes->size()) {
        stop(walk, kTruncated);
    }
    endElement(walk);
    return end;
}

int dumpFile(const std::string& path, const DumpLimits& limits, std::string* printed) {
    if (path.empty() || printed == nullptr) return -1;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before fstat rejects it.
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return -1;
    struct stat info {};
    // Only regular files: a FIFO or a device would block or never end.
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    // The size taken at open bounds every read; bytes appended later are never seen.
    FileBytes bytes(file.get(), info.st_size);

    XmlBufferPtr buffer(xmlBufferCreate());
    if (!buffer) return -1;
    xmlBufferSetAllocationScheme(buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    XmlTextWriterPtr writer(xmlNewTextWriterMemory(buffer.get(), 0));
    if (!writer) return -1;
    if (xmlTextWriterStartDocument(writer.get(), nullptr, "ISO-8859-1", nullptr) < 0) return -1;

    Walk walk;
    walk.writer = writer.get();
    walk.buffer = buffer.get();
    walk.bytes = &bytes;
    walk.limits = limits;
    startElement(walk, "BERDOC");
    attribute(walk, "file", pathText(path));
    // Only the element at offset 0 is dumped; whatever follows it is described by the single line
    // nextByteLine adds.
    const int64_t end = berDumpNode(walk, 0);
    endElement(walk);
    count(walk, xmlTextWriterEndDocument(walk.writer));
    // A writer failure discards everything and leaves printed untouched; a stop still succeeds,
    // with its error element inside the document.
    if (walk.failed) return -1;
    // Freeing the writer flushes the last of its text into the buffer.
    walk.writer = nullptr;
    writer.reset();

    printed->assign(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                    static_cast<size_t>(xmlBufferLength(buffer.get())));
    // E.g. a 10-byte file holding one whole element ends at 10, past the last byte, so the line
    // reads "lunghezza:-1".
    printed->append(nextByteLine(walk, end));
    return 0;
}

}  // namespace halvard::ber
