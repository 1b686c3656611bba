// The certificate chooser's generated base: the heading with "Aggiorna",
// the tree of cards and certificates, and "Annulla" and "Continua", each
// event connected to a virtual handler whose default lets the event go on.
// The hand-written frmChoseCert overrides them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "node_tree.h"

class frmChoseCertI : public wxDialog {
public:
    frmChoseCertI(wxWindow* parent, wxWindowID id = wxID_ANY,
                  const wxString& title = "Seleziona un certificato di firma.", const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxSize(591, 389), long style = wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP);
    ~frmChoseCertI() override;

protected:
    virtual void OnRefreshClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnTreeItemActivated(wxDataViewEvent& event) { event.Skip(); }
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnContinueClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_heading;
    wxButton* m_refresh;
    NodeTree* m_tree;
    wxButton* m_cancel;
    wxButton* m_continue;
};
