// Java's UTF-16 strings as the library's 8-bit texts: standard UTF-8 (not
// the JVM's modified UTF-8, which writes supplementary characters as two
// surrogates and U+0000 as C0 80), so paths and passwords reach files and
// peers as the Java caller wrote them. The way back is the clients' shared
// decoder (library_text.h).
#pragma once

#include <cstddef>
#include <string>

namespace malvoc {

// Returned by utf8Size for a text that cannot be handed over.
constexpr size_t kNotConvertible = static_cast<size_t>(-1);

// The UTF-8 size of count UTF-16 units, or kNotConvertible when they hold
// U+0000: the library's texts end at the first NUL, so such a path or name
// would silently stand for a shorter one.
size_t utf8Size(const char16_t* units, size_t count);
// Writes the utf8Size bytes to out (no terminator). Surrogate pairs become
// one 4-byte sequence; a lone surrogate becomes '?', as Java's own UTF-8
// encoder writes it, so a path names the file Java's file API would.
void writeUtf8(const char16_t* units, size_t count, char* out);

}  // namespace malvoc
