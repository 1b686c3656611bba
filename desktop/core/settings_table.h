// The desktop's user settings as one typed table: each row a value of the
// application object with its "config.ini" key, its kind, whether it is
// secret, its mirror in the engine settings (field and byte cap) and the
// place of its control in the options dialog (page and label). Loading,
// saving, the mirrors to the engine, the options dialog and the
// time-marking request all walk this table, so a new setting is one row.
//
// "SaveMode" is stored as the text "0", "1" or "2" and becomes a SaveMode
// here, once; nothing else reads that text.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "text_conversion.h"

class Ostrova;

namespace desktop {

// Where the file operations put what they write.
enum class SaveMode {
    BesideSource,  // "" or "0": each output beside its own input
    AskFolder,     // "1": the folder chooser, once per batch
    FixedFolder,   // "2": the stored SaveDir
    Unknown,       // any other text: beside the source, kept as stored
};

SaveMode saveModeOf(const wxString& stored);
// The text stored for mode; Unknown is stored as "0", as the dialog saves it.
wxString saveModeText(SaveMode mode);
// True for the modes that gather a batch in one folder.
inline bool gathersInOneFolder(SaveMode mode) { return mode == SaveMode::AskFolder || mode == SaveMode::FixedFolder; }

// The application's current save mode.
SaveMode currentSaveMode();

enum class SettingKind {
    Text,      // shown and stored as typed
    AuthKind,  // "IK1"/"YK1" stored, "Digipass"/"Yubico" shown
    SaveMode,  // "0"/"1"/"2" stored, the radio box's item shown
};

// What a first run (no "config.ini" yet) does to a stored value.
enum class FirstRun { Keep, Clear, Default };

struct Setting {
    // The value's name: its key under "[Ostrova]" in "config.ini", unless
    // it is a mirror, which the engine settings store instead.
    const char* key;
    wxString (Ostrova::*get)() const;
    void (Ostrova::*set)(const wxString&);
    SettingKind kind;
    bool secret;
    // The mirror's field in TOLM_SETTINGS (width 0: no mirror) and the bytes
    // of UTF-8 it keeps, below the field's width.
    size_t mirrorOffset;
    size_t mirrorWidth;
    size_t cap;
    // The options dialog's page and label; null when the dialog shows none.
    const char* page;
    const char* label;
    FirstRun firstRun;
    const char* firstRunValue;

    bool mirrored() const { return mirrorWidth != 0; }
};

// "config.ini"'s keys in the file's order, then the twelve mirrors in the
// record's order.
const std::vector<Setting>& settingsTable();

// The message refusing the first mirror shown in the dialog, in the
// table's order, whose text (valueOf of its row) is longer than its cap or
// holds a CR or LF; empty when every one may be saved. The save itself
// cannot refuse: it has written "config.ini" before the library sees a
// line break.
wxString SettingsRefusal(const std::function<wxString(const Setting&)>& valueOf);

// The twelve mirrors as the library takes them: the application's values
// as local bytes, the secret ones wiped when this goes.
class MirrorCopies {
public:
    MirrorCopies();
    // The copy of the mirror whose getter is get.
    const char* of(wxString (Ostrova::*get)() const) const;

private:
    std::vector<std::pair<const Setting*, std::unique_ptr<LocalCopy>>> copies_;
};

}  // namespace desktop
