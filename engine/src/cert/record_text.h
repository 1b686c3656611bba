// The one length rule of every text field of the certificate record: a value
// of 1..maxLength bytes is copied whole; an empty, longer or NUL-holding value
// leaves the field empty. Nothing is ever cut: a cut name could show a signer
// other than the one the certificate names, and so could a NUL inside it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace halvard::cert {

template <size_t Width>
void keepText(char (&field)[Width], std::string_view value, size_t maxLength) {
    static_assert(Width >= 2, "a text field holds at least one character");
    field[0] = '\0';
    if (value.empty() || value.size() > maxLength || value.size() >= Width) return;
    if (value.find('\0') != std::string_view::npos) return;
    memcpy(field, value.data(), value.size());
    field[value.size()] = '\0';
}

}  // namespace halvard::cert
