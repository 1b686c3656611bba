// The desktop's texts and the library's 8-bit texts.
//
// The library takes and gives NUL-terminated bytes in the system code page,
// which on this system is UTF-8 whatever the locale: the toolkit's own
// locale conversion would turn every non-ASCII character into nothing under
// the C locale. Reading never drops a byte: well-formed UTF-8 is read as
// UTF-8, any other byte as ISO-8859-1 (library_text.h), so certificate names
// written in ISO-8859-1 and settings typed in either survive.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstring>
#include <string>

class wxControl;

// A new malloc'd NUL-terminated UTF-8 copy of text; the caller frees it
// with free() after the library call. A character UTF-8 cannot hold (a lone
// surrogate) becomes '?'. NULL only when memory runs out.
char* ToLocalCString(const wxString& text);

// The readers of library texts; NULL reads as the empty text.
wxString FromUtf8(const char* text);
wxString FromLatin1(const char* text);
wxString FromLocal(const char* text);

// count bytes read as FromLocal reads a text.
wxString FromLocalBytes(const char* bytes, size_t count);
// A fixed-width field of a library record (TOLM_SETTINGS), read within its
// width: a field that lost its terminator never runs into the next one.
template <size_t N>
wxString FromLocalField(const char (&field)[N]) {
    return FromLocalBytes(field, strnlen(field, N));
}

// The UTF-8 bytes of text, as ToLocalCString makes them.
std::string LocalBytes(const wxString& text);

// A label whose UTF-8 bytes were stored one byte per character, read again
// as UTF-8 ("Ã¨" becomes "è"). A label that holds a character above U+00FF,
// or whose bytes are not valid UTF-8, is already right and comes back as it
// is: it is never emptied.
wxString RepairUtf8Label(const wxString& label);
// The control's label repaired in place.
void FixUtf8Label(wxControl* control);

namespace desktop {

// A code-page copy for the length of one library call: freed when the scope
// ends, and wiped first when it holds a PIN, a password or a one-time code.
class LocalCopy {
public:
    enum Kind { Plain, Secret };
    explicit LocalCopy(const wxString& text, Kind kind = Plain);
    ~LocalCopy();
    LocalCopy(const LocalCopy&) = delete;
    LocalCopy& operator=(const LocalCopy&) = delete;

    const char* get() const { return text_ != nullptr ? text_ : ""; }

private:
    char* text_;
    Kind kind_;
};

// A typed secret overwritten where the string keeps it, then emptied.
void WipeText(wxString& secret);

}  // namespace desktop
