// A typed secret (a card PIN, the remote account's password, a one-time
// code) on its way from the prompt's field to the library call: one owner
// at a time (move only, never copied), and overwritten where the string
// kept it when that owner goes. The library call itself takes a wiped
// code-page copy (LocalCopy::Secret).
#pragma once

#include <wx/string.h>

#include <string>
#include <utility>

#include "text_conversion.h"

namespace desktop {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(wxString text) : text_(std::move(text)) {}
    ~SecretText() { WipeText(text_); }
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { WipeText(other.text_); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            WipeText(text_);
            text_ = std::move(other.text_);
            WipeText(other.text_);
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const wxString& text() const { return text_; }
    std::string utf8_string() const { return text_.utf8_string(); }
    // The prompts' cancel value.
    bool cancelled() const { return text_ == "-1"; }

    friend bool operator==(const SecretText& secret, const char* text) { return secret.text_ == text; }

private:
    wxString text_;
};

}  // namespace desktop
