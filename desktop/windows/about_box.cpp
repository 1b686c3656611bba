#include "about_box.h"

#include <wx/filefn.h>

#include "builtin_images.h"
#include "ostrova.h"

frmAbout::frmAbout(wxWindow* parent) : frmAboutI(parent) {
    Ostrova& app = desktop::app();
    // A missing file would otherwise raise the toolkit's error box.
    const wxString licence = app.GetRootDir() + "/lib/license.txt";
    if (wxFileExists(licence)) m_licence->LoadFile(licence, wxRICHTEXT_TYPE_ANY);
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    m_coreVersion->SetLabel(app.GetProgramVersion());
    m_dbVersion->SetLabel(app.GetRootDbVersion());
}

void frmAbout::OnOkClick(wxCommandEvent&) { Close(false); }
