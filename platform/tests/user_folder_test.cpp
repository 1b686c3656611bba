/*
 * Checks that userFolder takes USERPROFILE, then HOME, then the password database entry, treating
 * a value that is empty or over 999 bytes as missing rather than cutting it.
 */
#include "platform/user_folder.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A nullopt unsets the variable, so a case can tell an unset variable from one set to an empty
// value.
void setOrUnset(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Expected result of the last fallback, read through getpwuid independently of the code under
// test.
std::string passwordDatabaseHome() {
    passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(UserFolder, TakesTheFirstUsableSource) {
    // The limit falls between these two lengths: 999 bytes is usable, and 1000 bytes sends
    // userFolder on to the next source.
    const std::string fits = "/" + std::string(998, 'p');     // 999 bytes
    const std::string tooLong = "/" + std::string(999, 'p');  // 1000 bytes
    const std::string database = passwordDatabaseHome();
    ASSERT_FALSE(database.empty());

    struct Case {
        const char* name;
        std::optional<std::string> profile;
        std::optional<std::string> home;
        std::string expected;
    };
    const Case cases[] = {
        {"profile wins", "/profile", "/home/x", "/profile"},
        {"empty profile", "", "/home/x", "/home/x"},
        {"no profile", std::nullopt, "/home/x", "/home/x"},
        {"profile of 999 bytes", fits, "/home/x", fits},
        {"profile over 999 bytes is missing", tooLong, "/home/x", "/home/x"},
        {"home over 999 bytes is missing", std::nullopt, tooLong, database},
        {"neither set", std::nullopt, std::nullopt, database},
        {"both empty", "", "", database},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setOrUnset("USERPROFILE", c.profile);
        setOrUnset("HOME", c.home);
        EXPECT_EQ(platform::userFolder(), c.expected);
    }
}

}  // namespace
