/*
 * Builds the command-line usage dialog as one column of static texts separated by horizontal
 * lines, then shows it modally and destroys it. Headings are bold; the option rows share one
 * normal-weight Courier New font at the default GUI point size.
 */
#include "usage_box.h"

#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "ostrova.h"
#include "window_sizing.h"

frmUsage::frmUsage(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxDialog(parent, id, title, pos, size, style) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    const int pointSize = wxNORMAL_FONT->GetPointSize();
    // Each row becomes a new label owned by this dialog, added with a 5-pixel border and no
    // stretch; column is captured by reference, so every call appends below the previous row.
    auto addText = [&](const wxString& text, const wxFont& font) {
        auto* label = new wxStaticText(this, wxID_ANY, text);
        label->SetFont(font);
        column->Add(label, 0, wxALL, 5);
    };
    auto addLine = [&] {
        column->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
                    wxALL | wxEXPAND, 5);
    };
    const wxFont options(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                         "Courier New");

    addText("Istruzioni utilizzo riga di comando Ostrova:",
            wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, wxEmptyString));
    addLine();
    addText("Ostrova.exe  [opzioni] [parametri]",
            wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Courier New"));
    addLine();
    for (const char* row :
         {"Opzioni:", "-ac Attivazione Contestuale", "-fd Firma digitale", "-mt Apposizione marca temporale",
          "-vf Verifica Firma digitale", "-vt Verifica di marca temporale", "-m7 Creazione busta m7m",
          "-s7 Estrazione busta m7m", "-h o -help Questo Menu"})
        addText(row, options);

    SetSizer(column);
    desktop::GrowToContent(this);
}

void ShowUsageBox() {
    auto* usage =
        new frmUsage(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(404, 318), wxDEFAULT_DIALOG_STYLE);
    usage->ShowModal();
    // ShowModal returns only when the close box ends the dialog; Destroy then lets the toolkit
    // free it.
    usage->Destroy();
}
