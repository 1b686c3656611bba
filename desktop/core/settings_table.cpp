// The rows of the desktop's settings, the save mode's one decoding, and the
// refusal of a mirror text that would not be stored as typed.
#include "settings_table.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "halvard.h"
#include "ostrova.h"

namespace desktop {

// "" and "0" both give BesideSource; any other text, for example "3" or " 1", gives Unknown rather
// than a guess.
SaveMode saveModeOf(const wxString& stored) {
    if (stored.empty() || stored == "0") return SaveMode::BesideSource;
    if (stored == "1") return SaveMode::AskFolder;
    if (stored == "2") return SaveMode::FixedFolder;
    return SaveMode::Unknown;
}

// Unknown falls to the default with BesideSource, so saving a mode read from "3" writes "0".
wxString saveModeText(SaveMode mode) {
    switch (mode) {
        case SaveMode::AskFolder:
            return "1";
        case SaveMode::FixedFolder:
            return "2";
        default:
            return "0";
    }
}

// Decoded again from the application's stored text on each call; nothing is cached.
SaveMode currentSaveMode() { return saveModeOf(app().GetSaveMode()); }

namespace {

// Expands to three arguments, the key and its getter and setter: OSTROVA_SETTING(Slot) gives
// "Slot", &Ostrova::GetSlot, &Ostrova::SetSlot.
#define OSTROVA_SETTING(Name) #Name, &Ostrova::Get##Name, &Ostrova::Set##Name
// Expands to the field's offset and width in TOLM_SETTINGS; a nonzero width is what makes
// mirrored() true.
#define OSTROVA_ENGINE_FIELD(field) offsetof(TOLM_SETTINGS, field), sizeof(TOLM_SETTINGS::field)

// A value "config.ini" stores.
Setting stored(const char* key, wxString (Ostrova::*get)() const, void (Ostrova::*set)(const wxString&),
               FirstRun firstRun = FirstRun::Keep, const char* firstRunValue = nullptr) {
    // Width 0 marks it as not mirrored, and the null page and label keep it out of the options
    // dialog until shown() gives it a place.
    return {key, get, set, SettingKind::Text, false, 0, 0, 0, nullptr, nullptr, firstRun, firstRunValue};
}

// Takes the row by value and returns the changed copy, so it wraps a stored() row in one
// expression.
Setting shown(Setting row, SettingKind kind, const char* page, const char* label) {
    row.kind = kind;
    row.page = page;
    row.label = label;
    return row;
}

// A value the engine settings store, cut to cap bytes when saved.
Setting mirror(const char* key, wxString (Ostrova::*get)() const, void (Ostrova::*set)(const wxString&), size_t offset,
               size_t width, size_t cap, bool secret, const char* page, const char* label) {
    // Mirrors never change on a first run: FirstRun::Keep, no first-run value.
    return {key, get, set, SettingKind::Text, secret, offset, width, cap, page, label, FirstRun::Keep, nullptr};
}

// Page titles of the options dialog; SettingsRefusal also quotes them in its messages.
const char* const kTsa = "Time Stamping";
const char* const kRemote = "Firma Automatica";
const char* const kProxy = "Proxy HTTP";
const char* const kSocks = "Proxy LDAP(Socks)";
const char* const kAdvanced = "Avanzate";

}  // namespace

// A function-local static built on the first call and never changed afterwards, so the row
// pointers that MirrorCopies keeps stay valid for the whole run. Each cap stays below its field's
// width, for example 16 bytes for TsaPassword.
const std::vector<Setting>& settingsTable() {
    static const std::vector<Setting> rows = {
        stored(OSTROVA_SETTING(Slot), FirstRun::Clear),
        stored(OSTROVA_SETTING(Token), FirstRun::Clear),
        stored(OSTROVA_SETTING(Serial), FirstRun::Clear),
        stored(OSTROVA_SETTING(Module)),
        stored(OSTROVA_SETTING(Cert), FirstRun::Clear),
        shown(stored(OSTROVA_SETTING(SaveMode)), SettingKind::SaveMode, kAdvanced,
              "Scegli dove salvare i file Firmati o Marcati"),
        shown(stored(OSTROVA_SETTING(SaveDir)), SettingKind::Text, kAdvanced, "Salva in"),
        shown(stored(OSTROVA_SETTING(ServerAS), FirstRun::Default,
                     "https://" OSTROVA_SERVER_AS_HOST "/BrenvikSignerService/SignerService?WSDL"),
              SettingKind::Text, kRemote, "Indirizzo Server Primario"),
        shown(stored(OSTROVA_SETTING(UserNameAS)), SettingKind::Text, kRemote, "User Name"),
        shown(stored(OSTROVA_SETTING(ServerAS2), FirstRun::Default,
                     "https://" OSTROVA_SERVER_AS2_HOST "/BrenvikSignerService/SignerService?WSDL"),
              SettingKind::Text, kRemote, "Indirizzo Server Secondario"),
        shown(stored(OSTROVA_SETTING(UserDomainAS)), SettingKind::AuthKind, kRemote, "Tipo Authenticazione"),
        // Host names stop at 64 of their 128 bytes.
        mirror(OSTROVA_SETTING(TsaUrl), OSTROVA_ENGINE_FIELD(TolmTsaUrl), 256, false, kTsa, "Indirizzo Server"),
        mirror(OSTROVA_SETTING(TsaUser), OSTROVA_ENGINE_FIELD(TolmTsaUser), 32, false, kTsa, "User Name"),
        mirror(OSTROVA_SETTING(TsaPassword), OSTROVA_ENGINE_FIELD(TolmTsaPassword), 16, true, kTsa, "Password"),
        mirror(OSTROVA_SETTING(TsaPolicy), OSTROVA_ENGINE_FIELD(TolmTsaPolicy), 32, false, kTsa, "Policy"),
        mirror(OSTROVA_SETTING(ProxyName), OSTROVA_ENGINE_FIELD(TolmProxyName), 64, false, kProxy, "Proxy Url"),
        mirror(OSTROVA_SETTING(ProxyPort), OSTROVA_ENGINE_FIELD(TolmProxyPort), 8, false, kProxy, "Proxy Port"),
        mirror(OSTROVA_SETTING(ProxyUser), OSTROVA_ENGINE_FIELD(TolmProxyUser), 32, false, kProxy, "Proxy User"),
        mirror(OSTROVA_SETTING(ProxyPassword), OSTROVA_ENGINE_FIELD(TolmProxyPassword), 32, true, kProxy, "Proxy Pwd"),
        mirror(OSTROVA_SETTING(Socks5Name), OSTROVA_ENGINE_FIELD(TolmSocks5Name), 64, false, kSocks, "Proxy Url"),
        mirror(OSTROVA_SETTING(Socks5Port), OSTROVA_ENGINE_FIELD(TolmSocks5Port), 8, false, kSocks, "Proxy Port"),
        mirror(OSTROVA_SETTING(Socks5User), OSTROVA_ENGINE_FIELD(TolmSocks5User), 32, false, kSocks, "Proxy User"),
        mirror(OSTROVA_SETTING(Socks5Password), OSTROVA_ENGINE_FIELD(TolmSocks5Password), 32, true, kSocks,
               "Proxy Pwd"),
    };
    return rows;
}

#undef OSTROVA_ENGINE_FIELD
#undef OSTROVA_SETTING

// Stops at the first failing row, and the length test comes before the line-break test, so a text
// that is both too long and holds a line break is refused for its length.
wxString SettingsRefusal(const std::function<wxString(const Setting&)>& valueOf) {
    for (const Setting& row : settingsTable()) {
        // Rows without a mirror, or without a page in the dialog, are never checked.
        if (!row.mirrored() || row.page == nullptr) continue;
        const wxString text = valueOf(row);
        const wxString field = wxString("Il campo \"") + row.label + "\" della pagina \"" + row.page + "\" ";
        // Measured on the wiped copy the save makes: passwords are among them.
        const LocalCopy bytes(text, LocalCopy::Secret);
        // The cap counts bytes of the local copy, not characters, so an accented letter that takes
        // two bytes lets fewer letters in than the cap's number suggests.
        if (strlen(bytes.get()) > row.cap)
            return field + "supera la lunghezza massima di " + std::to_string(row.cap) + " byte.";
        if (text.find_first_of("\r\n") != wxString::npos) return field + "contiene un ritorno a capo.";
    }
    return wxString();
}

// Copies the current values of the mirrored rows once, in the table's order; values changed in the
// application afterwards are not seen by this object.
MirrorCopies::MirrorCopies() {
    const Ostrova& values = app();
    for (const Setting& row : settingsTable()) {
        if (!row.mirrored()) continue;
        copies_.emplace_back(
            &row, std::make_unique<LocalCopy>((values.*row.get)(), row.secret ? LocalCopy::Secret : LocalCopy::Plain));
    }
}

// A linear search that compares getter pointers against each kept row.
const char* MirrorCopies::of(wxString (Ostrova::*get)() const) const {
    for (const auto& copy : copies_)
        if (copy.first->get == get) return copy.second->get();
    // A getter of no mirrored row gives an empty text, never null.
    return "";
}

}  // namespace desktop
