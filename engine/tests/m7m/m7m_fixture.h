// Shared pieces of the ".m7m" tests: the layout the writer must produce,
// written out independently of the library, and one-call wrappers of
// M7M_union and M7M_divide in a private folder.
#pragma once

#include <string>

#include "temp_dir.h"

namespace m7mtest {

inline const std::string kBoundary = "BrenvikorSPA2008";

// The file M7M_union writes for these names and contents, byte for byte.
std::string layout(const std::string& envelopeName, const std::string& timeMarkName, const std::string& envelope,
                   const std::string& timeMark, const std::string& boundary = kBoundary);

// A file of another producer: the same parts with the given line end, part
// types and top headers.
struct Foreign {
    std::string lineEnd = "\r\n";
    std::string topHeaders;  // "" : Mime-Version and the Content-Type with the boundary
    std::string boundary = kBoundary;
    std::string envelopeHeaders;  // "" : the usual ones
    std::string timeMarkHeaders;  // "" : the usual ones
    std::string boundaryLineEnd;  // "" : lineEnd
    bool closing = true;          // the final "--boundary--" line
};
std::string foreign(const Foreign& shape, const std::string& envelope, const std::string& timeMark);

struct Split {
    int result = -1;
    bool envelopeWritten = false;
    bool timeMarkWritten = false;
    std::string envelope;
    std::string timeMark;
};
// M7M_divide of the given file bytes (written to a file in dir).
Split split(const testkit::TempDir& dir, const std::string& m7m);
Split splitFile(const testkit::TempDir& dir, const std::string& m7mPath);

struct Join {
    int result = -1;
    bool written = false;
    std::string bytes;
};
// M7M_union of two files holding these bytes, with these base names.
Join join(const testkit::TempDir& dir, const std::string& envelope, const std::string& timeMark,
          const std::string& envelopeName = "doc.pdf.p7m", const std::string& timeMarkName = "doc.pdf.p7m.tsr");

// The boundary M7M_union chose (from the top Content-Type line).
std::string boundaryOf(const std::string& m7m);

}  // namespace m7mtest
