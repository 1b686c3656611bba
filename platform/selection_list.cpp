// The selection list file (selection_list.h).
#include "platform/selection_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/posix/file_id.h"
#include "platform/temp_folder.h"

namespace platform {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    // Decodes one sequence at a time. The lead byte gives the length and its payload bits, each
    // continuation byte adds six bits, and the result must reach the least value for its length.
    // Example: C0 80 decodes to 0, below 0x80, and is refused; ED A0 80 decodes to 0xD800, a
    // surrogate, and is refused.
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        unsigned int code;
        unsigned int least;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails instead of reading past it.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool hasListName(std::string_view name) {
    // Takes exactly the prefix and six characters, as mkstemp's XXXXXX leaves them; five or seven
    // fail.
    if (name.size() != kListNamePrefix.size() + 6 || name.substr(0, kListNamePrefix.size()) != kListNamePrefix)
        return false;
    // mkstemp's letters and digits, whatever the locale calls a letter.
    for (const char c : name.substr(kListNamePrefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The same folder, not merely the same text: TMPDIR may end in "/" or be
// reached through another spelling.
bool isSharedTempFolder(const std::string& folder) {
    struct stat given {};
    // stat follows symbolic links, so a link to the shared folder counts as that folder.
    return stat(folder.c_str(), &given) == 0 && S_ISDIR(given.st_mode) &&
           fileIdOf(sharedTempFolder().c_str()) == FileId::of(given);
}

bool readAll(int fd, std::string* bytes) {
    char block[16 * 1024];
    for (;;) {
        const ssize_t n = readRetrying(fd, block, sizeof block);
        if (n == 0) return true;
        if (n < 0) return false;
        bytes->append(block, static_cast<std::size_t>(n));
    }
}

// Example: "a\r\nb\n\nc" gives a, b, an empty line and c, and a final LF adds no empty line. A CR
// is stripped only before an LF, so a lone CR at the very end fails isListLine.
bool splitLines(const std::string& bytes, std::vector<std::string>* paths) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
        if (!isListLine(line)) return false;
        paths->push_back(std::move(line));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    return true;
}

}  // namespace

bool isListLine(std::string_view path) {
    // The explicit length 3 keeps the NUL in the searched set; the literal alone would end at it.
    return path.size() <= kListLineMax && path.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
           isValidUtf8(path);
}

std::string writeSelectionList(const std::vector<std::string>& paths, WriteCall write) {
    std::string content;
    for (const auto& path : paths) {
        if (!isListLine(path)) return "";
        content += path;
        content += "\r\n";
    }
    // Every path is checked before this point, so a bad path makes no file. TempFile removes its
    // file on each early return below unless keep() is reached.
    TempFile list(sharedTempFolder() + "/" + std::string(kListNamePrefix) + "XXXXXX");
    if (!list.made()) return "";
    if (!writeAll(list.fd(), content.data(), content.size(), write) || !list.closeFd()) return "";
    std::string name = list.path();
    list.keep();
    return name;
}

SelectionList readSelectionList(const std::string& argument) {
    SelectionList list;
    // A bare name without a slash is never a list. A list directly under "/" leaves an empty
    // folder part, which is checked as "/".
    const std::size_t slash = argument.rfind('/');
    if (slash == std::string::npos || !hasListName(std::string_view(argument).substr(slash + 1)) ||
        !isSharedTempFolder(slash == 0 ? std::string("/") : argument.substr(0, slash)))
        return list;

    // Past the name check the argument is a list, so any failure from here on gives Unopened
    // rather than NotAList.
    list.outcome = ListRead::Unopened;
    // O_NOFOLLOW refuses a link in the list's place, and O_NONBLOCK keeps open from waiting on a
    // FIFO. fstat then admits only a regular file owned by the effective user.
    const int fd = open(argument.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return list;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) {
        ::close(fd);
        return list;
    }
    std::string bytes;
    const bool whole = readAll(fd, &bytes);
    ::close(fd);
    list.outcome = whole && splitLines(bytes, &list.paths) ? ListRead::Read : ListRead::Refused;
    if (list.outcome == ListRead::Refused) list.paths.clear();

    // Delete the file that was read, not whatever took its name meanwhile.
    struct stat named {};
    // Uses lstat, not stat, so a link now in its place is compared as itself rather than as its
    // target.
    if (lstat(argument.c_str(), &named) == 0 && FileId::of(named) == FileId::of(opened)) unlink(argument.c_str());
    return list;
}

}  // namespace platform
