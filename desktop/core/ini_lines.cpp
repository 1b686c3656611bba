// Cleaning a settings text line by line, groups kept in their first order.
#include "ini_lines.h"

#include <map>
#include <vector>

namespace desktop {
namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

struct Group {
    std::string header;
    std::vector<std::string> lines;
};

}  // namespace

std::string TolerableIniText(const std::string& bytes) {
    std::vector<Group> groups(1);  // the first holds the lines before any header
    std::map<std::string, size_t> byName;
    size_t current = 0;
    bool skipping = false;  // inside a group whose header was refused
    size_t start = 0;
    while (start < bytes.size()) {
        // wxFileConfig ends a line at LF, CR LF and a lone CR alike: a CR
        // left inside a line would hide a header or an empty key from us.
        size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.size() > kIniLineCap || line.find('\0') != std::string::npos) continue;
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') {
            if (!skipping) groups[current].lines.push_back(line);
            continue;
        }
        if (text[0] == '[') {
            const size_t close = text.find(']');
            const std::string name = close == std::string::npos ? std::string() : trimmed(text.substr(1, close - 1));
            const std::string rest = close == std::string::npos ? std::string() : trimmed(text.substr(close + 1));
            skipping = name.empty() || (!rest.empty() && rest[0] != ';' && rest[0] != '#');
            if (skipping) continue;
            auto found = byName.find(name);
            if (found == byName.end()) {
                found = byName.emplace(name, groups.size()).first;
                groups.push_back({"[" + name + "]", {}});
            }
            current = found->second;
            continue;
        }
        const size_t equals = text.find('=');
        if (skipping || equals == std::string::npos || trimmed(text.substr(0, equals)).empty()) continue;
        groups[current].lines.push_back(line);
    }
    std::string out;
    for (const Group& group : groups) {
        if (!group.header.empty()) out += group.header + "\n";
        for (const std::string& line : group.lines) out += line + "\n";
    }
    return out;
}

}  // namespace desktop
