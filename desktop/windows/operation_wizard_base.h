// The operation wizard's generated bases: step 1 (the file) and step 2 (the
// operation), each with one virtual handler per button, in slot order,
// whose default lets the event go on. The hand-written frmWizzard1 and
// frmWizzard2 override them.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class frmWizzardI1 : public wxDialog {
public:
    frmWizzardI1(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Procedura guidata",
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(473, 286),
                 long style = wxDEFAULT_DIALOG_STYLE);
    ~frmWizzardI1() override;

protected:
    virtual void OnBrowseClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnViewClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnNextClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_heading;
    wxStaticText* m_instruction;
    wxTextCtrl* m_path;
    wxButton* m_browse;
    wxButton* m_view;
    wxButton* m_cancel;
    wxButton* m_next;
};

class frmWizzardI2 : public wxDialog {
public:
    frmWizzardI2(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Procedura guidata",
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(473, 286),
                 long style = wxDEFAULT_DIALOG_STYLE);
    ~frmWizzardI2() override;

protected:
    virtual void OnCancelClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnNextClick(wxCommandEvent& event) { event.Skip(); }

    wxStaticText* m_heading;
    wxRadioBox* m_operation;
    wxButton* m_cancel;
    wxButton* m_next;
};
