// An installation root for the library under test: its token list and the
// settings record that names it, and an engine start held for a scope.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "halvard.h"

namespace testkit::pkcs11 {

// One entry of the token list; an absent value leaves its key out.
struct TokenEntry {
    std::optional<std::string> name;
    std::optional<std::string> driver;
};

// Writes "<root>/lib/tolmtoken.ini" (section PKCS11, NumTokens = the number
// of entries, Name<n> and Driver<n>), creating "<root>/lib".
void writeTokenList(const std::string& root, const std::vector<TokenEntry>& entries);
// The same file with any text.
void writeTokenListText(const std::string& root, const std::string& text);

// A zeroed settings record whose installation root is root.
TOLM_SETTINGS settingsFor(const std::string& root);

// Tolm_Initialize for the life of the object, Tolm_Terminate at its end.
class StartedEngine {
public:
    explicit StartedEngine(const std::string& root);
    ~StartedEngine();
    StartedEngine(const StartedEngine&) = delete;
    StartedEngine& operator=(const StartedEngine&) = delete;
    int result() const { return result_; }

private:
    int result_;
};

}  // namespace testkit::pkcs11
