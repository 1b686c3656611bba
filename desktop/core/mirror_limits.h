// What the twelve texts that mirror the engine settings may hold: their byte
// caps, one table for the save that cuts at them and for the options dialog,
// which refuses a longer or multi-line value before anything is saved (the
// save itself cannot refuse: it has copied the fields and written
// "config.ini" before the library sees a line break).
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <vector>

namespace desktop {

// The mirrors in the record's order (TOLM_SETTINGS).
enum class MirrorField {
    TsaUrl,
    TsaUser,
    TsaPassword,
    TsaPolicy,
    ProxyName,
    ProxyPort,
    ProxyUser,
    ProxyPassword,
    Socks5Name,
    Socks5Port,
    Socks5User,
    Socks5Password,
};

// Bytes of UTF-8 a mirror keeps; below the fields' widths (host names stop
// at 64 of their 128 bytes).
size_t mirrorCap(MirrorField field);

// A mirror as a dialog shows it: the page and label the user knows it by.
struct MirrorText {
    wxString page;
    wxString label;
    MirrorField field;
    wxString text;
};

// The message refusing the first text, in the given order, that is longer
// than its cap or holds a CR or LF; empty when every text may be saved.
wxString MirrorRefusal(const std::vector<MirrorText>& texts);

}  // namespace desktop
