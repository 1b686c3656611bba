// The settings files ("config.ini", "ovUpdate.ini") are the user's or the
// installation's, edited by hand: one malformed line must cost that line,
// never the file, and never reach the toolkit's parser, which stops the
// program with an assertion box on some of them. This cleans the text first.
#pragma once

#include <cstddef>
#include <string>

namespace desktop {

// Longer lines are no setting of ours.
constexpr size_t kIniLineCap = 64 << 10;

// bytes with every line the toolkit's parser cannot take cut out: lines
// holding a NUL byte or longer than kIniLineCap, "key=value" lines with an
// empty key, lines that are neither blank, comment, group header nor
// "key=value", and group headers that do not close or name nothing (with the
// lines of their group, which belong to no group). A group given twice is
// one group: the later lines join the first. A line ends at LF, CR LF or a
// lone CR, as in the toolkit; every line end becomes LF.
std::string TolerableIniText(const std::string& bytes);

}  // namespace desktop
