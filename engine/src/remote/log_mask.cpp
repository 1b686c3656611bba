// Masking by a plain scan of the text, not by parsing: the log shows replies
// before they are parsed, and a reply that does not parse must not show its
// secrets either.
#include "remote/log_mask.h"

#include <cstring>

namespace halvard::remote {

namespace {

const char* const kSecretElements[] = {"userPWD", "otpPwd", "key", "session"};

bool endsName(char c) { return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The local name of the tag whose name starts at text[from]; *end is where
// the name stops.
std::string localName(const char* text, size_t size, size_t from, size_t* end) {
    size_t j = from;
    while (j < size && !endsName(text[j])) ++j;
    *end = j;
    std::string name(text + from, j - from);
    const size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool isSecret(const std::string& name, std::initializer_list<const char*> also) {
    for (const char* secret : kSecretElements)
        if (name == secret) return true;
    for (const char* secret : also)
        if (name == secret) return true;
    return false;
}

// Where the first end tag with this local name starts, at or after from;
// size when there is none.
size_t findEndTag(const char* text, size_t size, size_t from, const std::string& name) {
    for (size_t i = from; i + 1 < size; ++i) {
        if (text[i] != '<' || text[i + 1] != '/') continue;
        size_t end = 0;
        if (localName(text, size, i + 2, &end) == name) return i;
    }
    return size;
}

}  // namespace

std::string maskedForLog(const char* text, size_t size, std::initializer_list<const char*> also) {
    std::string out;
    if (text == nullptr) return out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        if (text[i] != '<' || i + 1 >= size || text[i + 1] == '/' || text[i + 1] == '?' || text[i + 1] == '!') {
            out.push_back(text[i++]);
            continue;
        }
        size_t nameEnd = 0;
        const std::string name = localName(text, size, i + 1, &nameEnd);
        const char* close = static_cast<const char*>(memchr(text + nameEnd, '>', size - nameEnd));
        if (close == nullptr) {
            out.append(text + i, size - i);
            break;
        }
        const size_t tagEnd = static_cast<size_t>(close - text) + 1;
        out.append(text + i, tagEnd - i);
        i = tagEnd;
        const bool empty = text[tagEnd - 2] == '/';
        if (empty || !isSecret(name, also)) continue;
        const size_t end = findEndTag(text, size, i, name);
        // An empty element stays empty: the mask must not suggest a secret.
        if (end != i) out.append(kMaskText);
        i = end;
    }
    return out;
}

}  // namespace halvard::remote
