// The library's 8-bit texts as characters, for every client that shows them
// (the Java bridge, the desktop program).
//
// Its result fields are UTF-8 in some places and ISO-8859-1 in others
// (certificate names keep the bytes the certificate holds), and a settings
// file may hold either, so they are read sequence by sequence: every
// well-formed UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF)
// as its character, every other byte as the ISO-8859-1 character of its
// value. Nothing is ever dropped.
#pragma once

#include <cstddef>
#include <string>

// As UTF-16 units: never more units than bytes, so the result is allocated
// once (callers may wipe it).
std::u16string decodeLibraryText(const unsigned char* bytes, size_t count);
// As code points: never more than bytes either.
std::u32string decodeLibraryCharacters(const unsigned char* bytes, size_t count);
