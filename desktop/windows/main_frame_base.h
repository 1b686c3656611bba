// The main window's generated base: its tool bar, menus and status bar, and
// one virtual handler per tool and menu item whose default lets the event go
// on. The hand-written frmMain overrides them.
#pragma once

// The settings first: the AUI header is empty without them.
#include <wx/defs.h>
#include <wx/aui/tabmdi.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <vector>

class frmMainI : public wxAuiMDIParentFrame {
public:
    frmMainI(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = "Vellumark",
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(500, 300),
             long style = wxDEFAULT_FRAME_STYLE | wxMAXIMIZE | wxTAB_TRAVERSAL | wxFRAME_NO_WINDOW_MENU,
             const wxString& name = "frame");
    ~frmMainI() override;

    // Tool ids.
    enum { ID_OPEN_DOCUMENT = 1000, ID_OPEN_SIGNED, ID_WIZARD, ID_INFO, ID_EXIT };

protected:
    virtual void OnToolOpenDocument(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolOpenSigned(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolWizard(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolInfo(wxCommandEvent& event) { event.Skip(); }
    virtual void OnToolExit(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuOpenDocument(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuOpenSigned(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuOnlineState(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuWizard(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuExit(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuChangePin(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuChangePuk(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuUnblockPin(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuChooseCertificate(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuOptions(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMenuUpdates(wxCommandEvent& event) { event.Skip(); }

    wxToolBar* m_toolBar;
    wxStatusBar* m_statusBar;
    wxMenuBar* m_menubar;
    wxMenu* m_menuFile;
    wxMenu* m_menuTools;
    wxMenu* m_menuPinPuk;
    wxMenuItem* m_menuOnline;

private:
    // Each handler slot with its event and id, in slot order.
    struct Connection {
        wxEventTypeTag<wxCommandEvent> type;
        int id;
        void (frmMainI::*handler)(wxCommandEvent&);
    };
    std::vector<Connection> connections() const;

    // The menu items' toolkit-chosen ids, for the connections.
    wxMenuItem *m_openDocument, *m_openSigned, *m_wizard, *m_exit, *m_changePin, *m_changePuk, *m_unblockPin,
        *m_chooseCertificate, *m_options, *m_updates;
};
