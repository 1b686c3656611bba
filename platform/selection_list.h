// The selection list file: the file-manager extension writes the selected
// paths into it and starts the desktop program on it; the desktop program
// reads it and deletes it. The one line rule, the writer and the reader live
// here together so that both sides can never disagree about the format.
//
// A list is a file of the shared temporary folder (temp_folder.h) named
// "ostrovatmp" and six letters or digits. Each line is one path: its bytes
// (valid UTF-8, no CR, LF or NUL, at most 4095 bytes), then CR LF. Scripts
// make one with: mktemp "${TMPDIR:-/tmp}/ostrovatmpXXXXXX".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_file.h"

namespace platform {

inline constexpr std::size_t kListLineMax = 4095;
inline constexpr std::string_view kListNamePrefix = "ostrovatmp";

// True when path may be one line of a list (the rule above, line end aside).
bool isListLine(std::string_view path);

// Writes paths into a new list (mode 0600) and returns its name; "" when a
// path breaks the line rule or a write or the close fails, and then no file
// is left behind.
std::string writeSelectionList(const std::vector<std::string>& paths, WriteCall write = ::write);

enum class ListRead {
    NotAList,  // the argument names a document, not a list: untouched
    Read,      // the list's paths; the file is deleted
    Refused,   // a line broke the rule or the file could not be read: no
               // paths, and the file is deleted
    Unopened,  // the list's name form, but no file of ours to open there: no
               // paths, nothing deleted
};

struct SelectionList {
    ListRead outcome = ListRead::NotAList;
    std::vector<std::string> paths;  // in file order; empty lines kept
};

// Reads and deletes argument when, and only when, it is a list: the exact
// name form in the shared temporary folder, a regular file (not a link)
// owned by this user. The name form alone already makes it a list, so an
// operation never takes a list it cannot open for a document. Lines end in CR LF or a lone LF; a last line without
// a line end counts.
SelectionList readSelectionList(const std::string& argument);

}  // namespace platform
