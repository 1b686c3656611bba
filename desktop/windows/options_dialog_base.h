// The options dialog's generated base: five notebook pages of fields, the
// save-location radio box with its folder row, and "Annulla" and "Salva",
// each event connected to a virtual handler whose default lets the event go
// on. The hand-written frmConfig overrides them.
#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <map>
#include <utility>

class frmConfigI : public wxDialog {
public:
    frmConfigI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Opzioni e Parametri",
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(470, 290),
               // Resizable: the pages are forms the user may want wider.
               long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    ~frmConfigI() override;

    // Every value control by the page and label it is shown under.
    using Places = std::map<std::pair<wxString, wxString>, wxWindow*>;
    // The control at page and label; null when there is none.
    wxWindow* controlAt(const wxString& page, const wxString& label) const {
        const auto found = m_places.find({page, label});
        return found == m_places.end() ? nullptr : found->second;
    }

protected:
    virtual void OnSaveModeChanged(wxCommandEvent& event) { event.Skip(); }
    virtual void OnBrowseClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnSaveClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_heading;
    wxNotebook* m_notebook;
    wxTextCtrl *m_tsaUrl, *m_tsaUser, *m_tsaPassword, *m_tsaPolicy;
    wxTextCtrl *m_serverAS, *m_serverAS2, *m_userNameAS;
    wxComboBox* m_authKind;
    wxTextCtrl *m_proxyName, *m_proxyPort, *m_proxyUser, *m_proxyPassword;
    wxTextCtrl *m_socks5Name, *m_socks5Port, *m_socks5User, *m_socks5Password;
    wxRadioBox* m_saveMode;
    wxStaticText* m_saveDirLabel;
    wxTextCtrl* m_saveDir;
    wxButton* m_browse;
    wxButton* m_cancel;
    wxButton* m_save;
    Places m_places;
};
