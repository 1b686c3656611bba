/*
 * Builds .m7m bytes for the tests and wraps the library's split and join calls in a temporary
 * folder. layout writes the exact bytes expected from M7M_union: top headers naming the boundary,
 * the envelope part, the time-mark part and a closing boundary line. foreign builds other
 * producers' variants from a Foreign shape, where each empty field falls back to a default. split
 * writes the given bytes to in.m7m and hands them to splitFile, which runs M7M_divide into out.p7m
 * and out.tsr and records which files appeared and what they hold. join does the same for
 * M7M_union, and boundaryOf reads back the boundary that was chosen.
 */
#include "m7m_fixture.h"

#include "halvard.h"

namespace m7mtest {

std::string layout(const std::string& envelopeName, const std::string& timeMarkName, const std::string& envelope,
                   const std::string& timeMark, const std::string& boundary) {
    std::string out;
    out += "Mime-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=\"" + envelopeName + "\"\r\n";
    out += "Content-Transfer-Encoding: binary\r\n";
    out += "Content-Disposition: attachment; filename=\"" + envelopeName + "\"\r\n";
    out += "Content-Description: Signed envelope\r\n";
    out += "\r\n";
    // The CR LF after each body belongs to the next boundary line, not to the part. A reader must
    // drop it to get the body back exactly.
    out += envelope + "\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: application/timestamp-reply; name=\"" + timeMarkName + "\"\r\n";
    out += "Content-Transfer-Encoding: binary\r\n";
    out += "Content-Disposition: attachment; filename=\"" + timeMarkName + "\"\r\n";
    out += "Content-Description: time-stamp response\r\n";
    out += "\r\n";
    out += timeMark + "\r\n";
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string foreign(const Foreign& s, const std::string& envelope, const std::string& timeMark) {
    const std::string& e = s.lineEnd;
    // Boundary lines may end differently from the other lines. An empty boundaryLineEnd gives them
    // the same end as every other line.
    const std::string& b = s.boundaryLineEnd.empty() ? e : s.boundaryLineEnd;
    std::string out = s.topHeaders.empty() ? "Mime-Version: 1.0" + e + "Content-Type: multipart/mixed; boundary=\"" +
                                                 s.boundary + "\"" + e
                                           : s.topHeaders;
    // The empty line that closes the top headers. A custom topHeaders must therefore end its own
    // last line.
    out += e;
    out += "--" + s.boundary + b;
    out += s.envelopeHeaders.empty()
               ? "Content-Type: application/pkcs7-mime; name=\"a.p7m\"" + e + "Content-Transfer-Encoding: binary" + e
               : s.envelopeHeaders;
    // The first e is the blank line after the part headers. The second ends the body before the
    // next boundary line.
    out += e + envelope + e;
    out += "--" + s.boundary + b;
    out += s.timeMarkHeaders.empty() ? "Content-Type: application/timestamp-reply; name=\"a.tsr\"" + e +
                                           "Content-Transfer-Encoding: binary" + e
                                     : s.timeMarkHeaders;
    out += e + timeMark + e;
    // With closing false the file ends right after the time mark's line end.
    if (s.closing) out += "--" + s.boundary + "--" + e;
    return out;
}

Split splitFile(const testkit::TempDir& dir, const std::string& m7mPath) {
    Split s;
    const std::string envelope = dir.file("out.p7m");
    const std::string timeMark = dir.file("out.tsr");
    s.result = M7M_divide(m7mPath.c_str(), envelope.c_str(), timeMark.c_str());
    // Existence is kept apart from content, because a failed split must leave no file, and an
    // empty part would still leave one.
    s.envelopeWritten = testkit::fileExists(envelope);
    s.timeMarkWritten = testkit::fileExists(timeMark);
    // Content is read only for a file that exists; otherwise the string stays empty.
    if (s.envelopeWritten) s.envelope = testkit::readFile(envelope);
    if (s.timeMarkWritten) s.timeMark = testkit::readFile(timeMark);
    return s;
}

Split split(const testkit::TempDir& dir, const std::string& m7m) {
    const std::string path = dir.file("in.m7m");
    testkit::writeFile(path, m7m);
    return splitFile(dir, path);
}

Join join(const testkit::TempDir& dir, const std::string& envelope, const std::string& timeMark,
          const std::string& envelopeName, const std::string& timeMarkName) {
    Join j;
    const std::string e = dir.file(envelopeName);
    const std::string t = dir.file(timeMarkName);
    const std::string out = dir.file("joined.m7m");
    testkit::writeFile(e, envelope);
    testkit::writeFile(t, timeMark);
    j.result = M7M_union(e.c_str(), t.c_str(), out.c_str());
    j.written = testkit::fileExists(out);
    if (j.written) j.bytes = testkit::readFile(out);
    return j;
}

std::string boundaryOf(const std::string& m7m) {
    const std::string key = "boundary=\"";
    const size_t at = m7m.find(key);
    // With no boundary parameter the result is empty.
    if (at == std::string::npos) return "";
    // For boundary="B0" at offset 0, the value starts at 10 and the quote sits at 12, giving
    // length 2 and "B0". With no closing quote, end is npos, the length wraps large and substr
    // takes the rest of the input.
    const size_t end = m7m.find('"', at + key.size());
    return m7m.substr(at + key.size(), end - at - key.size());
}

}  // namespace m7mtest
