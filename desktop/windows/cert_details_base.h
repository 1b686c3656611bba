// The certificate details dialog's generated base: a notebook with the
// summary page "Generale" and the field list "Dettagli" (with the selected
// field's name and value below it), and "OK".
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/html/htmlwin.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class frmCertsDetailsI : public wxDialog {
public:
    enum { ID_NOTEBOOK = 1016, ID_GENERAL_PAGE = 1017, ID_DETAILS_PAGE = 1018, ID_FIELD_LIST = 1018 };

    explicit frmCertsDetailsI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Info Certificato",
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(465, 559),
                              long style = wxDEFAULT_DIALOG_STYLE);
    ~frmCertsDetailsI() override;

    wxNotebook* GetNotebook() const { return m_notebook; }
    wxHtmlWindow* GetSummary() const { return m_summary; }
    wxListCtrl* GetFieldList() const { return m_fieldList; }
    wxStaticText* GetFieldName() const { return m_fieldName; }
    wxTextCtrl* GetFieldValue() const { return m_fieldValue; }

protected:
    virtual void OnFieldSelected(wxListEvent& event) { event.Skip(); }
    virtual void OnOkClick(wxCommandEvent& event) { event.Skip(); }

    wxNotebook* m_notebook;
    wxPanel* m_generalPage;
    wxHtmlWindow* m_summary;
    wxPanel* m_detailsPage;
    wxListCtrl* m_fieldList;
    wxStaticText* m_fieldName;
    wxTextCtrl* m_fieldValue;
    wxButton* m_ok;
};
