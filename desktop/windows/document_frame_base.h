// The document window's generated base: the child frame, its tool bar, the
// envelope tree, a line and the result list, and one virtual handler per
// event whose default lets the event go on. The hand-written frmDocument
// overrides them.
#pragma once

// The settings first: the AUI header is empty without them.
#include <wx/defs.h>
#include <wx/aui/tabmdi.h>
#include <wx/statline.h>
#include <wx/toolbar.h>

#include "node_tree.h"
#include "result_list.h"

// A child of the main window; any window is taken as parent and used as
// the MDI parent frame. Tab moves between its controls (tool bar, tree,
// result list) before it leaves for the tabs.
class myMDIChildFrame : public wxNavigationEnabled<wxAuiMDIChildFrame> {
public:
    myMDIChildFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                    long style);
};

class frmDocumentI : public myMDIChildFrame {
public:
    // Tool ids, in tool bar order.
    enum {
        ID_SIGN = 1005,
        ID_ADD_SIGNATURE,
        ID_COUNTER_SIGN,
        ID_TIME_MARK,
        ID_SIGN_AND_MARK,
        ID_EXTRACT,
        ID_VIEW,
        ID_VALIDATE_AT,
    };

    explicit frmDocumentI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(803, 441),
                          long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~frmDocumentI() override;

    wxToolBar* GetTools() const { return m_toolBar; }
    NodeTree* GetEnvelopeTree() const { return m_envelopeTree; }
    wxDataViewListCtrl* GetResultList() const { return m_resultList; }

protected:
    virtual void OnCloseDocument(wxCloseEvent& event) { event.Skip(); }
    virtual void OnToolSign(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolAddSignature(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolCounterSign(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolTimeMark(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolSignAndMark(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolExtract(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolView(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolValidateAt(wxCommandEvent& event) { event.Skip(); }
    virtual void OnEnvelopeTreeActivated(wxDataViewEvent& event) { event.Skip(); }
    virtual void OnEnvelopeTreeSelChanged(wxDataViewEvent& event) { event.Skip(); }

    wxToolBar* m_toolBar;
    // Native controls on GTK, so that a screen reader reads every node and row.
    NodeTree* m_envelopeTree;
    wxStaticLine* m_line;
    wxDataViewListCtrl* m_resultList;

private:
    void connect(bool on);
    void OnTabKey(wxKeyEvent& event);
};
