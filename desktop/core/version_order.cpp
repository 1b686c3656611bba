// Part-by-part version comparison.
#include "version_order.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace desktop {
namespace {

// Blank here means space, tab, CR or LF; an all-blank text gives the empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> partsOf(const std::string& version) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = version.find('.', start);
        // Every dot starts a new part, so "1..2" has an empty middle part and "1." ends with an
        // empty one. Each part is trimmed, so "1. 2" splits into "1" and "2".
        parts.push_back(trimmed(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // "1.0" and "1.0.0" are one version.
    while (parts.size() > 1 && (parts.back() == "0" || parts.back().find_first_not_of('0') == std::string::npos))
        parts.pop_back();
    return parts;
}

bool allDigits(const std::string& part) {
    return !part.empty() &&
           std::all_of(part.begin(), part.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

int comparePart(const std::string& a, const std::string& b) {
    const bool numberA = allDigits(a), numberB = allDigits(b);
    if (numberA && numberB) {
        // Leading zeros are removed first ("007" becomes "7", "000" becomes empty). Then the
        // shorter digit string is the smaller number, and equal lengths compare character by
        // character, so parts of any length compare without overflow. For example, "10" against
        // "9" is longer and gives 1.
        const std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
    }
    // An all-digit part is older than a text part, so "1.5" is older than "1.beta".
    if (numberA != numberB) return numberA ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
    const std::string x = trimmed(a), y = trimmed(b);
    // Two empty texts are equal.
    if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
    const std::vector<std::string> partsA = partsOf(x), partsB = partsOf(y);
    for (size_t i = 0; i < std::max(partsA.size(), partsB.size()); ++i) {
        // A missing part counts as "0": "1.2" against "1.2.1" compares "0" with "1" and gives -1.
        const int order = comparePart(i < partsA.size() ? partsA[i] : "0", i < partsB.size() ? partsB[i] : "0");
        if (order != 0) return order;
    }
    return 0;
}

}  // namespace desktop
