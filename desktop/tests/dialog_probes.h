// The PIN and PUK dialog and the options dialog with their controls in
// reach of the window tests, and the clicks a user would make.
#pragma once

#include <gtest/gtest.h>

#include "options_dialog.h"
#include "pin_puk_dialog.h"
#include "text_conversion.h"

namespace desktoptest {

// The button of window (a direct child) labelled label; none, with a failed
// test, when there is no such button.
inline wxButton* buttonOf(wxWindow* window, const wxString& label) {
    for (wxWindow* child : window->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child); button != nullptr && button->GetLabel() == label)
            return button;
    ADD_FAILURE() << "no button " << label.utf8_string();
    return nullptr;
}

// A click on the button; none when it was not found (the finder failed the test).
inline void click(wxButton* button) {
    if (button == nullptr) return;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

// The PIN and PUK dialog with its controls in reach.
struct PinPukDialog : frmGestionePinPuk {
    using frmGestionePinPuk::frmGestionePinPuk;
    using frmGestionePinPukI::m_cardList;
    using frmGestionePinPukI::m_code;
    using frmGestionePinPukI::m_codeLabel;
    using frmGestionePinPukI::m_confirm;
    using frmGestionePinPukI::m_confirmCode;
    using frmGestionePinPukI::m_confirmCodeLabel;
    using frmGestionePinPukI::m_newCode;
    using frmGestionePinPukI::m_newCodeLabel;
    using frmGestionePinPukI::m_refresh;
    using frmGestionePinPukI::m_warning;

    void click(wxButton* button) { desktoptest::click(button); }
    // Selects the one card listed; false when the list holds another count.
    bool selectTheCard() {
        if (m_cardList->GetCount() != 1) return false;
        m_cardList->SetSelection(0);
        return true;
    }
    void type(const char* code, const char* newCode, const char* confirm) {
        m_code->SetValue(FromUtf8(code));
        m_newCode->SetValue(FromUtf8(newCode));
        m_confirmCode->SetValue(FromUtf8(confirm));
    }
};

// The options dialog with its controls in reach.
struct ConfigDialog : frmConfig {
    using frmConfig::frmConfig;
    using frmConfigI::m_authKind;
    using frmConfigI::m_browse;
    using frmConfigI::m_notebook;
    using frmConfigI::m_proxyName;
    using frmConfigI::m_proxyPassword;
    using frmConfigI::m_proxyPort;
    using frmConfigI::m_proxyUser;
    using frmConfigI::m_save;
    using frmConfigI::m_saveDir;
    using frmConfigI::m_saveDirLabel;
    using frmConfigI::m_saveMode;
    using frmConfigI::m_serverAS;
    using frmConfigI::m_serverAS2;
    using frmConfigI::m_socks5Name;
    using frmConfigI::m_socks5Password;
    using frmConfigI::m_socks5Port;
    using frmConfigI::m_socks5User;
    using frmConfigI::m_tsaPassword;
    using frmConfigI::m_tsaPolicy;
    using frmConfigI::m_tsaUrl;
    using frmConfigI::m_tsaUser;
    using frmConfigI::m_userNameAS;

    void click(wxButton* button) { desktoptest::click(button); }
    void chooseSaveMode(int item) {
        m_saveMode->SetSelection(item);
        wxCommandEvent event(wxEVT_RADIOBOX, m_saveMode->GetId());
        event.SetInt(item);
        event.SetEventObject(m_saveMode);
        m_saveMode->ProcessWindowEvent(event);
    }
    bool folderEnabled() const {
        const bool label = m_saveDirLabel->IsEnabled(), field = m_saveDir->IsEnabled(), button = m_browse->IsEnabled();
        EXPECT_TRUE(label == field && field == button);
        return field;
    }
};

}  // namespace desktoptest
