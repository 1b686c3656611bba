// The options dialog's loading and saving.
#include "options_dialog.h"

#include "builtin_images.h"
#include "mirror_limits.h"
#include "ostrova.h"
#include "prompts.h"
#include "window_retirement.h"

namespace {

// The authentication kind as the remote account stores it and as the combo
// shows it: "IK1" is Digipass (also when nothing is stored), "YK1" Yubico,
// any other text itself.
wxString shownAuthKind(const wxString& stored) {
    // An empty stored value shows as Digipass and is saved back as "IK1", so a save writes that
    // value even when nothing was stored.
    if (stored.empty() || stored == "IK1") return "Digipass";
    if (stored == "YK1") return "Yubico";
    return stored;
}

// The inverse of shownAuthKind for the two known names; any other text typed into the combo is
// stored as typed.
wxString storedAuthKind(const wxString& shown) {
    if (shown == "Digipass") return "IK1";
    if (shown == "Yubico") return "YK1";
    return shown;
}

}  // namespace

// Fills every field from the application's current settings; nothing is written until the save
// handler runs.
frmConfig::frmConfig(wxWindow* parent) : frmConfigI(parent) {
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    const Ostrova& app = desktop::app();
    m_tsaUrl->SetValue(app.GetTsaUrl());
    m_tsaUser->SetValue(app.GetTsaUser());
    m_tsaPassword->SetValue(app.GetTsaPassword());
    m_tsaPolicy->SetValue(app.GetTsaPolicy());
    m_serverAS->SetValue(app.GetServerAS());
    m_serverAS2->SetValue(app.GetServerAS2());
    m_userNameAS->SetValue(app.GetUserNameAS());
    m_authKind->SetValue(shownAuthKind(app.GetUserDomainAS()));
    m_proxyName->SetValue(app.GetProxyName());
    m_proxyPort->SetValue(app.GetProxyPort());
    m_proxyUser->SetValue(app.GetProxyUser());
    m_proxyPassword->SetValue(app.GetProxyPassword());
    m_socks5Name->SetValue(app.GetSocks5Name());
    m_socks5Port->SetValue(app.GetSocks5Port());
    m_socks5User->SetValue(app.GetSocks5User());
    m_socks5Password->SetValue(app.GetSocks5Password());
    m_saveDir->SetValue(app.GetSaveDir());
    const wxString mode = app.GetSaveMode();
    // Any other value leaves the base's state: item 0, the folder enabled.
    if (mode.empty() || mode == "0") {
        m_saveMode->SetSelection(0);
        enableFolder(false);
    } else if (mode == "1") {
        m_saveMode->SetSelection(1);
        enableFolder(false);
    } else if (mode == "2") {
        // Only mode "2" enables the folder, its label and the browse button.
        m_saveMode->SetSelection(2);
        enableFolder(true);
    }
}

// The label, text field and browse button are switched together.
void frmConfig::enableFolder(bool enable) {
    m_saveDirLabel->Enable(enable);
    m_saveDir->Enable(enable);
    m_browse->Enable(enable);
}

void frmConfig::OnSaveModeChanged(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    // Follows the choice as it changes, so the folder fields match the selected mode before
    // saving.
    enableFolder(m_saveMode->GetSelection() == 2);
}

void frmConfig::OnBrowseClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    const wxString folder = desktop::prompts().ChooseFolder("Scegli una directory", m_saveDir->GetValue(), this);
    // An empty answer leaves the current folder untouched.
    if (!folder.empty()) m_saveDir->SetValue(folder);
}

void frmConfig::OnCancelClick(wxCommandEvent&) {
    desktop::HandlerScope scope(this);
    Close();
}

// Only the twelve time-stamping and proxy fields are checked, each with its group and field label
// for the warning; an empty text means nothing was refused. The server, user, authentication and
// folder fields are not checked.
wxString frmConfig::refusal() const {
    using desktop::MirrorField;
    const wxString tsa = "Time Stamping", proxy = "Proxy HTTP", socks = "Proxy LDAP(Socks)";
    return desktop::MirrorRefusal({
        {tsa, "Indirizzo Server", MirrorField::TsaUrl, m_tsaUrl->GetValue()},
        {tsa, "User Name", MirrorField::TsaUser, m_tsaUser->GetValue()},
        {tsa, "Password", MirrorField::TsaPassword, m_tsaPassword->GetValue()},
        {tsa, "Policy", MirrorField::TsaPolicy, m_tsaPolicy->GetValue()},
        {proxy, "Proxy Url", MirrorField::ProxyName, m_proxyName->GetValue()},
        {proxy, "Proxy Port", MirrorField::ProxyPort, m_proxyPort->GetValue()},
        {proxy, "Proxy User", MirrorField::ProxyUser, m_proxyUser->GetValue()},
        {proxy, "Proxy Pwd", MirrorField::ProxyPassword, m_proxyPassword->GetValue()},
        {socks, "Proxy Url", MirrorField::Socks5Name, m_socks5Name->GetValue()},
        {socks, "Proxy Port", MirrorField::Socks5Port, m_socks5Port->GetValue()},
        {socks, "Proxy User", MirrorField::Socks5User, m_socks5User->GetValue()},
        {socks, "Proxy Pwd", MirrorField::Socks5Password, m_socks5Password->GetValue()},
    });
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
    // From here each value is set in the application's settings; SaveSettings then writes them
    // together.
    Ostrova& app = desktop::app();
    app.SetTsaUrl(m_tsaUrl->GetValue());
    app.SetTsaUser(m_tsaUser->GetValue());
    app.SetTsaPassword(m_tsaPassword->GetValue());
    app.SetTsaPolicy(m_tsaPolicy->GetValue());
    app.SetServerAS(m_serverAS->GetValue());
    app.SetServerAS2(m_serverAS2->GetValue());
    app.SetUserNameAS(m_userNameAS->GetValue());
    app.SetUserDomainAS(storedAuthKind(m_authKind->GetValue()));
    app.SetProxyName(m_proxyName->GetValue());
    app.SetProxyPort(m_proxyPort->GetValue());
    app.SetProxyUser(m_proxyUser->GetValue());
    app.SetProxyPassword(m_proxyPassword->GetValue());
    app.SetSocks5Name(m_socks5Name->GetValue());
    app.SetSocks5Port(m_socks5Port->GetValue());
    app.SetSocks5User(m_socks5User->GetValue());
    app.SetSocks5Password(m_socks5Password->GetValue());
    app.SetSaveDir(m_saveDir->GetValue());
    const int item = m_saveMode->GetSelection();
    // Selections 1 and 2 map to their digit; 0 and no selection both store "0".
    app.SetSaveMode(item == 1 ? "1" : item == 2 ? "2" : "0");
    // A failed save shows an error box, but the values stay set in memory and the window closes
    // either way.
    if (app.SaveSettings() < 0)
        desktop::prompts().MessageBox("Errore nel salvataggio della configurazione.", "Errore", wxOK | wxICON_ERROR,
                                      this);
    Close();
}
