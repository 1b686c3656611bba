// The settings table walked row by row: every value loads, saves and
// mirrors as its row says, a mirror over its cap or with a line break is
// refused with the user's text, and the save mode is read once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "desktop_installation.h"
#include "ostrova.h"
#include "scripted_prompts.h"
#include "settings_table.h"
#include "text_conversion.h"

namespace {

// Opens the protected EngineSettings record and repeats the start-up reads in the order the
// application needs, leaving LoadSettings to the caller.
struct SettingsApp : Ostrova {
    using Ostrova::EngineSettings;
    void start() {
        ReadHomeDir();
        ReadEngineSettings();
        ReadInstallDir();
    }
};

// A sample for row that fits its cap; the save mode takes a mode it knows.
std::string sampleOf(const desktop::Setting& row) {
    // "2" is a mode saveModeOf knows (FixedFolder), so it survives a save and a load unchanged.
    if (row.kind == desktop::SettingKind::SaveMode) return "2";
    // The first four bytes of the key plus the two-byte letter "è", so every row also checks UTF-8
    // round trips; for a key "abcdef" the sample is "abcd" plus two bytes, six bytes in all.
    std::string sample = std::string(row.key).substr(0, 4) + "\xC3\xA8";
    // Mirrored rows are cut to their cap in bytes, so the sample never trips the length refusal.
    return row.mirrored() ? sample.substr(0, row.cap) : sample;
}

// Reads the mirror at its byte offset inside the engine record, stopping at mirrorWidth so a field
// without a terminator cannot be overrun.
std::string mirrorOf(const TOLM_SETTINGS& record, const desktop::Setting& row) {
    const char* field = reinterpret_cast<const char*>(&record) + row.mirrorOffset;
    return std::string(field, strnlen(field, row.mirrorWidth));
}

TEST(SettingsTable, EveryRowLoadsSavesAndMirrors) {
    testkit::DesktopInstallation installation;
    testkit::ScriptedPrompts prompts;
    {
        SettingsApp app;
        app.start();
        app.LoadSettings();
        // Each row's setter is called through its member pointer with that row's sample.
        for (const desktop::Setting& row : desktop::settingsTable()) (app.*row.set)(FromUtf8(sampleOf(row).c_str()));
        ASSERT_EQ(app.SaveSettings(), 0);
        for (const desktop::Setting& row : desktop::settingsTable()) {
            SCOPED_TRACE(row.key);
            if (row.mirrored()) {
                // The width must exceed the cap, leaving room for the terminating zero after a
                // value at the cap.
                EXPECT_GT(row.mirrorWidth, row.cap);
                EXPECT_EQ(mirrorOf(app.EngineSettings, row), sampleOf(row));
            }
        }
    }
    // The file is read after the first application has gone out of scope, and a fresh instance
    // reloads, so the values can only come from disk.
    const std::string file = testkit::readFile(installation.userFile("config.ini"));
    SettingsApp fresh;
    fresh.start();
    fresh.LoadSettings();
    for (const desktop::Setting& row : desktop::settingsTable()) {
        SCOPED_TRACE(row.key);
        // Newlines on both sides make the match a whole line, not the tail of a longer key or
        // value.
        const std::string line = std::string("\n") + row.key + "=" + sampleOf(row) + "\n";
        // A mirror lives in the engine's file only, a key in "config.ini" only.
        EXPECT_EQ(file.find(line) != std::string::npos, !row.mirrored());
        if (row.mirrored()) {
            // A mirrored sample must not appear anywhere in "config.ini", under its key or any
            // other.
            EXPECT_EQ(file.find(sampleOf(row)), std::string::npos);
        }
        // The fresh getter returns every sample, so mirrored values come back from the engine's
        // file.
        EXPECT_EQ(LocalBytes((fresh.*row.get)()), sampleOf(row));
    }
}

// Concatenates letter times times; a multi-byte letter yields times copies of all its bytes.
std::string repeated(const char* letter, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += letter;
    return text;
}

TEST(SettingsTable, AMirrorOverItsCapOrWithALineBreakIsRefused) {
    for (const desktop::Setting& row : desktop::settingsTable()) {
        if (!row.mirrored()) continue;
        SCOPED_TRACE(row.key);
        // The page name goes into the refusal text, so every mirrored row needs one.
        ASSERT_NE(row.page, nullptr);
        const std::string field = std::string("Il campo \"") + row.label + "\" della pagina \"" + row.page + "\" ";
        struct Case {
            const char* name;
            std::string text;
            std::string refusal;
        };
        // With a cap of 9: nine "x" pass and ten are refused; four "è" (8 bytes) pass and five (10
        // bytes) are refused. An empty refusal means the text is accepted.
        const Case cases[] = {
            {"at the cap", std::string(row.cap, 'x'), ""},
            {"one byte over", std::string(row.cap + 1, 'x'),
             field + "supera la lunghezza massima di " + std::to_string(row.cap) + " byte."},
            // Two-byte letters count as two: the cap is in bytes.
            {"two-byte letters within it", repeated("\xC3\xA8", row.cap / 2), ""},
            {"two-byte letters over it", repeated("\xC3\xA8", row.cap / 2 + 1),
             field + "supera la lunghezza massima di " + std::to_string(row.cap) + " byte."},
            {"a line feed", "a\nb", field + "contiene un ritorno a capo."},
            {"a carriage return", "a\rb", field + "contiene un ritorno a capo."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The lookup gives the row under test its case text and every other row an empty one,
            // so any refusal can only come from this row.
            const wxString refused = desktop::SettingsRefusal(
                [&](const desktop::Setting& other) { return &other == &row ? FromUtf8(c.text.c_str()) : wxString(); });
            EXPECT_EQ(LocalBytes(refused), c.refusal);
        }
    }
}

TEST(SettingsTable, TheSaveModeIsReadOnce) {
    using desktop::SaveMode;
    struct Case {
        const char* stored;
        SaveMode mode;
        const char* saved;
        bool oneFolder;
    };
    // Empty and "0" both mean BesideSource; "7" and " 1" are Unknown, since no trimming happens,
    // and an Unknown mode saves as "0" and does not gather into one folder.
    const Case cases[] = {
        {"", SaveMode::BesideSource, "0", false}, {"0", SaveMode::BesideSource, "0", false},
        {"1", SaveMode::AskFolder, "1", true},    {"2", SaveMode::FixedFolder, "2", true},
        {"7", SaveMode::Unknown, "0", false},     {" 1", SaveMode::Unknown, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(desktop::saveModeOf(c.stored), c.mode);
        EXPECT_EQ(desktop::saveModeText(c.mode), c.saved);
        EXPECT_EQ(desktop::gathersInOneFolder(c.mode), c.oneFolder);
    }
}

}  // namespace
