// The message texts as the log may show them: the content of every element
// that carries a secret (password, one-time code, PIN, session) replaced.
// Works on any text, well-formed or not: an element whose end is missing is
// masked to the end of the text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace halvard::remote {

inline constexpr char kMaskText[] = "*****";

// text with the content of every element named userPWD, otpPwd, key or
// session (local name, any prefix), and of those named in also, replaced by
// kMaskText.
std::string maskedForLog(const char* text, size_t size, std::initializer_list<const char*> also = {});

}  // namespace halvard::remote
