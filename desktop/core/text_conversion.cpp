// Conversions between the desktop's texts and the library's bytes.
#include "text_conversion.h"

#include <openssl/crypto.h>
#include <wx/control.h>

#include <cstdlib>

#include "library_text.h"

// Each wxString character is then a whole code point. LocalBytes encodes them one at a time, and
// fromCodePoints builds a string from a u32string without splitting any of them.
static_assert(sizeof(wchar_t) == 4, "a wxString character is one code point");

namespace {

bool isSurrogate(wxUint32 c) { return c >= 0xD800 && c <= 0xDFFF; }

// Encodes one code point in one to four bytes, and values past U+10FFFF and surrogates become '?'.
// Example: U+00E8 takes the two-byte branch and gives 0xC0|0x03 = 0xC3, then 0x80|0x28 = 0xA8.
void appendUtf8(std::string& out, wxUint32 c) {
    if (c > 0x10FFFF || isSurrogate(c)) c = '?';
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

wxString fromCodePoints(const std::u32string& characters) {
    return wxString(std::wstring(characters.begin(), characters.end()));
}

}  // namespace

std::string LocalBytes(const wxString& text) {
    std::string out;
    // One byte per character is the least the result needs; longer characters grow it.
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) appendUtf8(out, (*it).GetValue());
    return out;
}

char* ToLocalCString(const wxString& text) {
    std::string bytes = LocalBytes(text);
    char* copy = static_cast<char*>(malloc(bytes.size() + 1));
    if (copy != nullptr) memcpy(copy, bytes.c_str(), bytes.size() + 1);
    // The text may be a PIN or a password: no stray copy stays behind.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return copy;
}

wxString FromLocalBytes(const char* bytes, size_t count) {
    return fromCodePoints(decodeLibraryCharacters(reinterpret_cast<const unsigned char*>(bytes), count));
}

wxString FromUtf8(const char* text) { return text == nullptr ? wxString() : FromLocalBytes(text, strlen(text)); }

// The system code page is UTF-8, so its texts read as UTF-8 texts do.
wxString FromLocal(const char* text) { return FromUtf8(text); }

wxString FromLatin1(const char* text) {
    wxString out;
    if (text == nullptr) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        out += wxUniChar(static_cast<wxUint32>(*p));
    return out;
}

wxString RepairUtf8Label(const wxString& label) {
    std::string bytes;
    for (wxString::const_iterator it = label.begin(); it != label.end(); ++it) {
        const wxUint32 c = (*it).GetValue();
        // A character above 0xFF cannot come from one stored byte, so the label is returned
        // unchanged.
        if (c > 0xFF) return label;
        bytes.push_back(static_cast<char>(c));
    }
    // Example: "Ã¨" holds the bytes 0xC3 0xA8, which read as "è" and encode back to the same two
    // bytes, so the read text is kept.
    const wxString read = FromLocalBytes(bytes.data(), bytes.size());
    // Bytes that are not all UTF-8 decode with ISO-8859-1 stand-ins, which
    // do not encode back to the same bytes.
    return LocalBytes(read) == bytes ? read : label;
}

void FixUtf8Label(wxControl* control) { control->SetLabel(RepairUtf8Label(control->GetLabel())); }

namespace desktop {

LocalCopy::LocalCopy(const wxString& text, Kind kind) : text_(ToLocalCString(text)), kind_(kind) {}

LocalCopy::~LocalCopy() {
    // Only Secret copies are wiped, up to their first NUL, before being freed. get() gives "" when
    // ToLocalCString returned NULL.
    if (text_ != nullptr && kind_ == Secret) OPENSSL_cleanse(text_, strlen(text_));
    free(text_);
}

void WipeText(wxString& secret) {
    // Each character is overwritten with a space in place before the string is emptied.
    for (size_t i = 0; i < secret.length(); ++i) secret[i] = ' ';
    secret.clear();
}

}  // namespace desktop
