// The options dialog's controls.
#include "options_dialog_base.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include <utility>

#include "accessible_names.h"
#include "window_sizing.h"

namespace {

// A page of four labelled fields under a centred sub-heading; add() makes
// one row.
class FieldPage {
public:
    // Makes the page's panel with a centred heading over a grid of four rows and two columns,
    // label then field. The panel is added to the notebook at once, selected when selected is
    // true.
    FieldPage(wxNotebook* notebook, const char* name, const char* heading, bool selected, frmConfigI::Places* places)
        : panel_(new wxPanel(notebook)), grid_(new wxFlexGridSizer(4, 2, 0, 0)), name_(name), places_(places) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(new wxStaticText(panel_, wxID_ANY, heading), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
        // Only the field column can grow, so a field added with wxEXPAND fills it.
        grid_->AddGrowableCol(1);
        column->Add(grid_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
        panel_->SetSizer(column);
        notebook->AddPage(panel_, name, selected);
    }
    // A width of -1 gives the field no fixed width and adds wxEXPAND, so it takes the growable
    // column; "Policy" uses this.
    wxTextCtrl* text(const char* label, long style = 0, int width = 250) {
        addLabel(label);
        auto* field = new wxTextCtrl(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(width, -1), style);
        grid_->Add(field, 0, wxALL | (width == -1 ? wxEXPAND : 0), 5);
        desktop::NameField(field, label);
        (*places_)[{name_, label}] = field;
        return field;
    }
    // Starts on "Digipass" with the two known kinds. Without a read-only style other text can be
    // typed, and saving stores that text as typed.
    wxComboBox* combo(const char* label) {
        addLabel(label);
        const wxString choices[] = {"Digipass", "Yubico"};
        auto* field = new wxComboBox(panel_, wxID_ANY, "Digipass", wxDefaultPosition, wxSize(250, -1), 2, choices);
        grid_->Add(field, 0, wxALL, 5);
        desktop::NameField(field, label);
        (*places_)[{name_, label}] = field;
        return field;
    }

private:
    void addLabel(const char* label) {
        grid_->Add(new wxStaticText(panel_, wxID_ANY, label), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    }
    // Only pointers are held: the panel belongs to the notebook and the grid to the panel's sizer,
    // so the FieldPage can end with the dialog's constructor.
    wxPanel* panel_;
    wxFlexGridSizer* grid_;
    wxString name_;
    // Points into the dialog's map and must outlive every text and combo call.
    frmConfigI::Places* places_;
};

}  // namespace

frmConfigI::frmConfigI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_heading = new wxStaticText(this, wxID_ANY, "Opzioni e Parametri");
    column->Add(m_heading, 0, wxALL, 5);

    m_notebook = new wxNotebook(this, wxID_ANY);
    // Pages go in tab order, and only "Time Stamping" is selected.
    FieldPage tsa(m_notebook, "Time Stamping", "Parametri Time Stamping Authority", true, &m_places);
    m_tsaUrl = tsa.text("Indirizzo Server");
    m_tsaUser = tsa.text("User Name");
    m_tsaPassword = tsa.text("Password", wxTE_PASSWORD);
    m_tsaPolicy = tsa.text("Policy", 0, -1);
    FieldPage remote(m_notebook, "Firma Automatica", "Parametri Firma Automatica", false, &m_places);
    m_serverAS = remote.text("Indirizzo Server Primario");
    m_serverAS2 = remote.text("Indirizzo Server Secondario");
    m_userNameAS = remote.text("User Name");
    m_authKind = remote.combo("Tipo Authenticazione");
    FieldPage proxy(m_notebook, "Proxy HTTP", "Parametri proxy per connessioni HTTP", false, &m_places);
    m_proxyName = proxy.text("Proxy Url");
    m_proxyPort = proxy.text("Proxy Port");
    m_proxyUser = proxy.text("Proxy User");
    m_proxyPassword = proxy.text("Proxy Pwd", wxTE_PASSWORD);
    // Same labels as the HTTP proxy page, told apart in the map by the page name.
    FieldPage socks(m_notebook, "Proxy LDAP(Socks)", "Parametri proxy LDAP (Socks v5)", false, &m_places);
    m_socks5Name = socks.text("Proxy Url");
    m_socks5Port = socks.text("Proxy Port");
    m_socks5User = socks.text("Proxy User");
    m_socks5Password = socks.text("Proxy Pwd", wxTE_PASSWORD);

    // "Avanzate" is built by hand rather than with FieldPage, so its two map entries are recorded
    // separately below.
    auto* advanced = new wxPanel(m_notebook);
    auto* advancedColumn = new wxBoxSizer(wxVERTICAL);
    const wxString modes[] = {"Nella stessa cartella del file di origine", "Chiedi sempre dove salvare",
                              "Nella cartella sotto indicata"};
    m_saveMode = new wxRadioBox(advanced, wxID_ANY, "Scegli dove salvare i file Firmati o Marcati", wxDefaultPosition,
                                wxDefaultSize, 3, modes, 1, wxRA_SPECIFY_COLS);
    // Starts on item 0 with the folder row enabled. frmConfig changes both only for a known save
    // mode.
    m_saveMode->SetSelection(0);
    advancedColumn->Add(m_saveMode, 0, wxALL | wxEXPAND, 5);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    m_saveDirLabel = new wxStaticText(advanced, wxID_ANY, "Salva in");
    folderRow->Add(m_saveDirLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    m_saveDir = new wxTextCtrl(advanced, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(250, -1));
    folderRow->Add(m_saveDir, 0, wxALL, 5);
    desktop::NameFieldAfter(m_saveDir, m_saveDirLabel);
    // Exact fit: the toolkit's least button width would double the form's 45.
    m_browse = new wxButton(advanced, wxID_ANY, "...", wxDefaultPosition, wxSize(45, -1), wxBU_EXACTFIT);
    desktop::AtLeastBestSize(m_browse);
    folderRow->Add(m_browse, 0, wxALL, 5);
    advancedColumn->Add(folderRow, 0, wxALL, 5);
    advanced->SetSizer(advancedColumn);
    m_notebook->AddPage(advanced, "Avanzate", false);
    // Same page-and-label keys as FieldPage makes, with the radio box's caption as its label.
    m_places[{"Avanzate", "Scegli dove salvare i file Firmati o Marcati"}] = m_saveMode;
    m_places[{"Avanzate", "Salva in"}] = m_saveDir;
    desktop::ShowWholeTabRow(m_notebook);
    column->Add(m_notebook, 1, wxALL | wxEXPAND, 5);

    // One row of two equal cells, "Annulla" left of "Salva".
    auto* buttons = new wxGridSizer(1, 2, 0, 0);
    m_cancel = new wxButton(this, wxID_ANY, "Annulla");
    buttons->Add(m_cancel, 0, wxALL, 5);
    m_save = new wxButton(this, wxID_ANY, "Salva");
    buttons->Add(m_save, 0, wxALL, 5);
    column->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 5);

    SetSizer(column);
    desktop::GrowToContent(this);

    // Bound after sizing, once every control exists.
    m_saveMode->Bind(wxEVT_RADIOBOX, &frmConfigI::OnSaveModeChanged, this);
    m_browse->Bind(wxEVT_BUTTON, &frmConfigI::OnBrowseClick, this);
    m_cancel->Bind(wxEVT_BUTTON, &frmConfigI::OnCancelClick, this);
    m_save->Bind(wxEVT_BUTTON, &frmConfigI::OnSaveClick, this);
}

frmConfigI::~frmConfigI() {
    m_saveMode->Unbind(wxEVT_RADIOBOX, &frmConfigI::OnSaveModeChanged, this);
    m_browse->Unbind(wxEVT_BUTTON, &frmConfigI::OnBrowseClick, this);
    m_cancel->Unbind(wxEVT_BUTTON, &frmConfigI::OnCancelClick, this);
    m_save->Unbind(wxEVT_BUTTON, &frmConfigI::OnSaveClick, this);
}
