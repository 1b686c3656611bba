// The document window's controls and event connections.
#include "document_frame_base.h"

#include <wx/sizer.h>

#include "builtin_images.h"
#include "keyboard_tool_bar.h"

// Two-step creation: the base is default-constructed, then Create attaches the frame to parent
// viewed as an AUI MDI parent frame; wxDynamicCast gives null for a parent of any other class.
myMDIChildFrame::myMDIChildFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style) {
    Create(wxDynamicCast(parent, wxAuiMDIParentFrame), id, title, pos, size, style, "frame");
}

frmDocumentI::frmDocumentI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
    : myMDIChildFrame(parent, id, title, pos, size, style) {
    SetBackgroundColour(wxColour(212, 208, 200));
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);

    // Text sits beside each 32 by 32 icon; this keyboard tool bar is the control that OnTabKey
    // moves focus into and out of.
    m_toolBar =
        new desktop::KeyboardToolBar(this, wxID_ANY, wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT | wxTB_HORZ_LAYOUT);
    m_toolBar->SetToolBitmapSize(wxSize(32, 32));
    struct Tool {
        int id;
        const char* label;
        const char* tooltip;
        const char* image;
    };
    // One row per tool, in the order of the id enum; View and Validate at share an image and carry
    // no tooltip.
    const Tool tools[] = {
        {ID_SIGN, "Firma", "Firma File", "pen"},
        {ID_ADD_SIGNATURE, "Aggiungi Firma", "Aggiungi Firma", "add_pen"},
        {ID_COUNTER_SIGN, "ControFirma", "Contro Firma", "controfirma"},
        {ID_TIME_MARK, "Marca", "Apponi Marca Temporale", "clock"},
        {ID_SIGN_AND_MARK, "Marca e Firma", "Firma e Marca", "clock_pen"},
        {ID_EXTRACT, "Estrai", "Estrai Documento", "esporta"},
        {ID_VIEW, "Visualizza", "", "visualize"},
        {ID_VALIDATE_AT, "Valida al", "", "visualize"},
    };
    for (const Tool& tool : tools) {
        m_toolBar->AddTool(tool.id, tool.label, GetBitmapResource(tool.image), wxNullBitmap, wxITEM_NORMAL,
                           tool.tooltip, wxEmptyString);
        // Separators after counter-sign and sign-and-mark split the bar into groups of three, two
        // and three tools.
        if (tool.id == ID_COUNTER_SIGN || tool.id == ID_SIGN_AND_MARK) m_toolBar->AddSeparator();
    }
    // Realize builds the bar from the tools added above, so it must follow the loop.
    m_toolBar->Realize();
    column->Add(m_toolBar, 0, wxEXPAND);

    m_envelopeTree = new NodeTree(this, wxID_ANY);
    column->Add(m_envelopeTree, 1, wxEXPAND | wxALL, 2);
    m_line = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL);
    column->Add(m_line, 0, wxEXPAND | wxALL, 2);
    // Fixed height of 135 with proportion 0, so the tree, at proportion 1, takes all the height
    // the window gains.
    m_resultList = desktop::NewResultList(this, wxSize(-1, 135));
    column->Add(m_resultList, 0, wxEXPAND | wxALL, 2);

    SetSizer(column);
    Layout();
    // Last, because connect reads the tree's id, so the tree must exist before the handlers are
    // bound.
    connect(true);
}

// Unbinds the same handlers before the controls go away.
frmDocumentI::~frmDocumentI() { connect(false); }

// One list serves both directions, so every Bind has its matching Unbind; a handler added here
// must appear in both branches.
void frmDocumentI::connect(bool on) {
    const auto tool = [this, on](int id, void (frmDocumentI::*handler)(wxCommandEvent&)) {
        if (on)
            Bind(wxEVT_TOOL, handler, this, id);
        else
            Unbind(wxEVT_TOOL, handler, this, id);
    };
    if (on) {
        Bind(wxEVT_CLOSE_WINDOW, &frmDocumentI::OnCloseDocument, this);
        Bind(wxEVT_CHAR_HOOK, &frmDocumentI::OnTabKey, this);
    } else {
        Unbind(wxEVT_CLOSE_WINDOW, &frmDocumentI::OnCloseDocument, this);
        Unbind(wxEVT_CHAR_HOOK, &frmDocumentI::OnTabKey, this);
    }
    tool(ID_SIGN, &frmDocumentI::OnToolSign);
    tool(ID_ADD_SIGNATURE, &frmDocumentI::OnToolAddSignature);
    tool(ID_COUNTER_SIGN, &frmDocumentI::OnToolCounterSign);
    tool(ID_TIME_MARK, &frmDocumentI::OnToolTimeMark);
    tool(ID_SIGN_AND_MARK, &frmDocumentI::OnToolSignAndMark);
    tool(ID_EXTRACT, &frmDocumentI::OnToolExtract);
    tool(ID_VIEW, &frmDocumentI::OnToolView);
    tool(ID_VALIDATE_AT, &frmDocumentI::OnToolValidateAt);
    // Tree events are bound on the frame, filtered by the tree's id, as they travel up from the
    // control.
    const int tree = m_envelopeTree->GetId();
    if (on) {
        Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &frmDocumentI::OnEnvelopeTreeActivated, this, tree);
        Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &frmDocumentI::OnEnvelopeTreeSelChanged, this, tree);
    } else {
        Unbind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &frmDocumentI::OnEnvelopeTreeActivated, this, tree);
        Unbind(wxEVT_DATAVIEW_SELECTION_CHANGED, &frmDocumentI::OnEnvelopeTreeSelChanged, this, tree);
    }
}

void frmDocumentI::OnTabKey(wxKeyEvent& event) {
    // The toolkit's Tab order in a pane leaves the tool bar out (its buttons
    // are no windows of the toolkit's): Shift+Tab from the tree goes up to
    // it, Tab from it down to the tree.
    if (event.GetKeyCode() != WXK_TAB || (event.HasAnyModifiers() && event.GetModifiers() != wxMOD_SHIFT)) {
        event.Skip();
        return;
    }
    const bool back = event.ShiftDown();
    wxWindow* focus = wxWindow::FindFocus();
    if (back && focus == m_envelopeTree) {
        m_toolBar->SetFocus();
        return;
    }
    if (!back && desktop::HoldsFocus(m_toolBar)) {
        m_envelopeTree->SetFocus();
        return;
    }
    // Any other focus, such as the result list, keeps the toolkit's own order.
    event.Skip();
}
