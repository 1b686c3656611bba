// The main window's tools, menus and status bar.
#include "main_frame_base.h"

#include "builtin_images.h"
#include "window_sizing.h"

// Builds the tool bar, the menus and the status bar, and binds the handler slots only at the end,
// because connections() reads the ids of menu items that exist only once they have been appended.
frmMainI::frmMainI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style, const wxString& name)
    : wxAuiMDIParentFrame(parent, id, title, pos, size, style, name) {
    SetBackgroundColour(wxColour(212, 208, 200));

    m_toolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT | wxTB_HORZ_LAYOUT, wxID_ANY, "toolbar");
    m_toolBar->SetToolBitmapSize(wxSize(32, 32));
    m_toolBar->AddTool(ID_OPEN_DOCUMENT, "Apri documento", GetBitmapResource("open"), wxNullBitmap, wxITEM_NORMAL,
                       "Apri Documento", wxEmptyString);
    m_toolBar->AddTool(ID_OPEN_SIGNED, "Apri Documento Firmato", GetBitmapResource("selezionabusta"), wxNullBitmap,
                       wxITEM_NORMAL, "Apri Busta Firmata", wxEmptyString);
    m_toolBar->AddTool(ID_WIZARD, "Procedura guidata", GetBitmapResource("wizard"), wxNullBitmap, wxITEM_NORMAL,
                       wxEmptyString, wxEmptyString);
    m_toolBar->AddTool(ID_INFO, "Info", GetBitmapResource("info"), wxNullBitmap, wxITEM_NORMAL,
                       "Informazioni su Vellumark", wxEmptyString);
    m_toolBar->AddTool(ID_EXIT, "Esci", GetBitmapResource("esci"), wxNullBitmap, wxITEM_NORMAL, "Esci", wxEmptyString);
    // Lays out the tools added so far; a tool added after this call would not show until Realize
    // runs again.
    m_toolBar->Realize();

    m_statusBar = CreateStatusBar(1, wxSTB_SIZEGRIP, wxID_ANY, "status_line");

    m_menubar = new wxMenuBar(0);
    m_menuFile = new wxMenu();
    // Menu items take ids the toolkit chooses (wxID_ANY), so each is kept in a member and its id
    // is read back in connections(); the tools instead use the fixed ids of the enum.
    m_openDocument = m_menuFile->Append(wxID_ANY, "Apri Documento");
    m_openSigned = m_menuFile->Append(wxID_ANY, "Apri Busta Firmata");
    m_menuFile->AppendSeparator();
    // frmMain keeps this check item in step with the library's network state, and
    // OnMenuOnlineState passes its toggled state on.
    m_menuOnline = m_menuFile->AppendCheckItem(wxID_ANY, "Stato OnLine");
    m_wizard = m_menuFile->Append(wxID_ANY, "Procedura Guidata");
    m_menuFile->AppendSeparator();
    m_exit = m_menuFile->Append(wxID_ANY, "&Esci");
    m_menubar->Append(m_menuFile, "&File");

    m_menuTools = new wxMenu();
    m_menuPinPuk = new wxMenu();
    m_changePin = m_menuPinPuk->Append(wxID_ANY, "Cambio Pin");
    m_changePuk = m_menuPinPuk->Append(wxID_ANY, "Cambio Puk");
    m_unblockPin = m_menuPinPuk->Append(wxID_ANY, "Sblocco Pin");
    m_menuTools->AppendSubMenu(m_menuPinPuk, "Gestione Pin Puk");
    m_menuTools->AppendSeparator();
    m_chooseCertificate = m_menuTools->Append(wxID_ANY, "Seleziona Certificato");
    m_menuTools->AppendSeparator();
    m_options = m_menuTools->Append(wxID_ANY, "&Opzioni");
    m_updates = m_menuTools->Append(wxID_ANY, "A&ggiornamenti");
    m_menubar->Append(m_menuTools, "&Strumenti");
    SetMenuBar(m_menubar);
    // Checked from the start: the library starts online.
    m_menuOnline->Check(true);

    // Grown before centring, so Centre places the window at its final size.
    desktop::GrowToContent(this);
    Centre(wxBOTH);

    // The handlers are bound through member pointers with this as the target, so the virtual call
    // reaches frmMain's override rather than the default that only skips the event.
    for (const Connection& c : connections()) Bind(c.type, c.handler, this, c.id);
}

frmMainI::~frmMainI() {
    // Unbinds exactly the list that was bound; connections() reads the menu items' ids again, so
    // the items must still exist here.
    for (const Connection& c : connections()) Unbind(c.type, c.handler, this, c.id);
}

std::vector<frmMainI::Connection> frmMainI::connections() const {
    // Sixteen entries in slot order: five tools by their fixed enum ids, then eleven menu items by
    // their toolkit-chosen ids.
    return {
        {wxEVT_TOOL, ID_OPEN_DOCUMENT, &frmMainI::OnToolOpenDocument},
        {wxEVT_TOOL, ID_OPEN_SIGNED, &frmMainI::OnToolOpenSigned},
        {wxEVT_TOOL, ID_WIZARD, &frmMainI::OnToolWizard},
        {wxEVT_TOOL, ID_INFO, &frmMainI::OnToolInfo},
        {wxEVT_TOOL, ID_EXIT, &frmMainI::OnToolExit},
        {wxEVT_MENU, m_openDocument->GetId(), &frmMainI::OnMenuOpenDocument},
        {wxEVT_MENU, m_openSigned->GetId(), &frmMainI::OnMenuOpenSigned},
        {wxEVT_MENU, m_menuOnline->GetId(), &frmMainI::OnMenuOnlineState},
        {wxEVT_MENU, m_wizard->GetId(), &frmMainI::OnMenuWizard},
        {wxEVT_MENU, m_exit->GetId(), &frmMainI::OnMenuExit},
        {wxEVT_MENU, m_changePin->GetId(), &frmMainI::OnMenuChangePin},
        {wxEVT_MENU, m_changePuk->GetId(), &frmMainI::OnMenuChangePuk},
        {wxEVT_MENU, m_unblockPin->GetId(), &frmMainI::OnMenuUnblockPin},
        {wxEVT_MENU, m_chooseCertificate->GetId(), &frmMainI::OnMenuChooseCertificate},
        {wxEVT_MENU, m_options->GetId(), &frmMainI::OnMenuOptions},
        {wxEVT_MENU, m_updates->GetId(), &frmMainI::OnMenuUpdates},
    };
}
