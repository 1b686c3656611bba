#include "about_box.h"

#include <string>

#include "accessible_rows.h"
#include "builtin_images.h"
#include "ostrova.h"
#include "platform/posix/posix_file.h"
#include "text_conversion.h"
#include "window_sizing.h"

namespace {

// A licence text; a file near this size is not one.
constexpr size_t kLicenceCap = 4 << 20;

// The installed licence is UTF-8 text. The control's own plain-text reader
// takes each byte for a character ("Â©" for "©"), so the text is decoded
// here; a file that is not UTF-8 is shown byte for byte rather than lost.
// A missing file leaves the area empty (and raises no error box).
wxString licenceText(const wxString& path) {
    std::string bytes;
    if (!platform::readRegularFile(LocalBytes(path), kLicenceCap, &bytes)) return wxString();
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    text.Replace("\r\n", "\n");
    return text;
}

}  // namespace

frmAbout::frmAbout(wxWindow* parent) : frmAboutI(parent) {
    Ostrova& app = desktop::app();
    m_licence->SetValue(licenceText(app.GetRootDir() + "/lib/license.txt"));
    // The control draws its text itself: a screen reader gets it only as
    // the control's name.
    desktop::NameWindow(m_licence, m_licence->GetValue());
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("vellumark"));
    SetIcon(icon);
    m_coreVersion->SetLabel(app.GetProgramVersion());
    m_dbVersion->SetLabel(app.GetRootDbVersion());
    desktop::GrowToContent(this);
}

void frmAbout::OnOkClick(wxCommandEvent&) { Close(false); }
