// The options dialog's loading and saving.
#include "options_dialog.h"

#include "builtin_images.h"
#include "ostrova.h"
#include "prompts.h"
#include "settings_table.h"
#include "window_retirement.h"

namespace {

// The authentication kind as the remote account stores it and as the combo
// shows it: "IK1" is Digipass (also when nothing is stored), "YK1" Yubico,
// any other text itself.
wxString shownAuthKind(const wxString& stored) {
    // On loading, empty or "IK1" shows as "Digipass" and "YK1" as "Yubico". Any other value is
    // shown as it is: "XK2" stays "XK2".
    if (stored.empty() || stored == "IK1") return "Digipass";
    if (stored == "YK1") return "Yubico";
    return stored;
}

// The inverse, used for saving. An empty stored value therefore comes back as "IK1" once saved,
// and typed text other than the two names is stored as typed.
wxString storedAuthKind(const wxString& shown) {
    if (shown == "Digipass") return "IK1";
    if (shown == "Yubico") return "YK1";
    return shown;
}

}  // namespace

frmConfig::frmConfig(wxWindow* parent) : frmConfigI(parent) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    const Ostrova& app = desktop::app();
    // Rows without a page have no control here and are skipped. Every other row is read through
    // its getter and shown according to its kind.
    for (const desktop::Setting& row : desktop::settingsTable()) {
        if (row.page == nullptr) continue;
        const wxString value = (app.*row.get)();
        switch (row.kind) {
            case desktop::SettingKind::Text:
                textAt(row)->SetValue(value);
                break;
            case desktop::SettingKind::AuthKind:
                textAt(row)->SetValue(shownAuthKind(value));
                break;
            case desktop::SettingKind::SaveMode:
                showSaveMode(desktop::saveModeOf(value));
                break;
        }
    }
}

// The control is found by page and label. A text control is tried first, then a combo, and the
// result is null when it is neither.
wxTextEntry* frmConfig::textAt(const desktop::Setting& row) const {
    wxWindow* control = controlAt(row.page, row.label);
    if (auto* text = dynamic_cast<wxTextCtrl*>(control)) return text;
    return dynamic_cast<wxComboBox*>(control);
}

void frmConfig::showSaveMode(desktop::SaveMode mode) {
    using desktop::SaveMode;
    // Unknown leaves the base's state: item 0, the folder enabled.
    if (mode == SaveMode::Unknown) return;
    // AskFolder selects item 1, FixedFolder item 2, and any other known mode item 0.
    m_saveMode->SetSelection(mode == SaveMode::AskFolder ? 1 : mode == SaveMode::FixedFolder ? 2 : 0);
    // The folder field, its label and "..." are usable only for the fixed folder.
    enableFolder(mode == SaveMode::FixedFolder);
}

desktop::SaveMode frmConfig::chosenSaveMode() const {
    // Any other index, including -1, reads as BesideSource.
    const int item = m_saveMode->GetSelection();
    return item == 1   ? desktop::SaveMode::AskFolder
           : item == 2 ? desktop::SaveMode::FixedFolder
                       : desktop::SaveMode::BesideSource;
}

void frmConfig::enableFolder(bool enable) {
    m_saveDirLabel->Enable(enable);
    m_saveDir->Enable(enable);
    m_browse->Enable(enable);
}

void frmConfig::OnSaveModeChanged(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    // Item 2 is "Nella cartella sotto indicata".
    enableFolder(m_saveMode->GetSelection() == 2);
}

void frmConfig::OnBrowseClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    const wxString folder = desktop::prompts().ChooseFolder("Scegli una directory", m_saveDir->GetValue(), this);
    // An empty answer keeps the folder already typed.
    if (!folder.empty()) m_saveDir->SetValue(folder);
}

void frmConfig::OnCancelClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    Close();
}

wxString frmConfig::refusal() const {
    // Each row's text is read through textAt, and SettingsRefusal decides which fields pass.
    return desktop::SettingsRefusal([this](const desktop::Setting& row) { return textAt(row)->GetValue(); });
}

void frmConfig::OnSaveClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    // Refused before anything changes: the save would cut a long value
    // without a word, and a line break fails after "config.ini" is written.
    const wxString refused = refusal();
    if (!refused.empty()) {
        desktop::prompts().MessageBox(refused, "Attenzione", wxOK | wxICON_WARNING, this);
        return;
    }
    Ostrova& app = desktop::app();
    // Walks the same table and skips the same rows as loading, so each shown control writes back
    // through its row's setter.
    for (const desktop::Setting& row : desktop::settingsTable()) {
        if (row.page == nullptr) continue;
        switch (row.kind) {
            case desktop::SettingKind::Text:
                (app.*row.set)(textAt(row)->GetValue());
                break;
            case desktop::SettingKind::AuthKind:
                (app.*row.set)(storedAuthKind(textAt(row)->GetValue()));
                break;
            case desktop::SettingKind::SaveMode:
                (app.*row.set)(desktop::saveModeText(chosenSaveMode()));
                break;
        }
    }
    // A negative result means the settings were not saved. The dialog closes after the message
    // either way.
    if (app.SaveSettings() < 0)
        desktop::prompts().MessageBox("Errore nel salvataggio della configurazione.", "Errore", wxOK | wxICON_ERROR,
                                      this);
    Close();
}
