// The operation chooser "Scegli Operazione" of the command line's "-ac":
// sign, time-mark, sign and time-mark, or open for verification a list of
// files. In the first instance its parent is the main window, which shows
// the documents; in a later one it has none and hands them over. ShowModal
// gives 1 after "Firma", "Marca" and "Marca e Firma", 0 after "Verifica",
// and the toolkit's cancel id after the close box.
#pragma once

#include <wx/arrstr.h>

#include "operation_chooser_base.h"

class frmMain;

class frmContext : public frmContextI {
public:
    frmContext(frmMain* parent, const wxArrayString& files);

protected:
    void OnSignClick(wxCommandEvent& event) override;
    void OnMarkClick(wxCommandEvent& event) override;
    void OnSignAndMarkClick(wxCommandEvent& event) override;
    void OnVerifyClick(wxCommandEvent& event) override;

private:
    void showFiles();
    void success(const wxString& text);

    wxArrayString Files;
    frmMain* Frame;
};
