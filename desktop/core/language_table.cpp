// The installation's language table: texts by id, for the letters the
// program's messages splice in.
#include <wx/log.h>
#include <wx/mstream.h>

#include <string>

#include "ostrova.h"
#include "platform/posix/posix_file.h"
#include "text_conversion.h"
#include "xml_limits.h"

namespace {

// A table of a few texts; a file near this size is not one.
constexpr size_t kLanguageFileCap = 16 << 20;

wxString trimmedRight(wxString text) { return text.Trim(true); }

}  // namespace

bool Ostrova::LoadLanguages(const wxString& path) {
    std::string bytes;
    if (!platform::readRegularFile(LocalBytes(path), kLanguageFileCap, &bytes)) return false;
    if (!desktop::XmlWithinLimits(bytes.data(), bytes.size(), kLanguageFileCap)) return false;
    // A malformed table ends start-up silently: no parser message box.
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    return Languages.Load(in, "UTF-8");
}

wxString Ostrova::GetText(const wxString& id) const {
    const wxXmlNode* root = Languages.IsOk() ? Languages.GetRoot() : nullptr;
    if (root == nullptr) return wxString();
    for (const wxXmlNode* child = root->GetChildren(); child != nullptr; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE || trimmedRight(child->GetName()) != "entry") continue;
        for (const wxXmlAttribute* attribute = child->GetAttributes(); attribute != nullptr;
             attribute = attribute->GetNext()) {
            if (trimmedRight(attribute->GetName()) != "id" || trimmedRight(attribute->GetValue()) != id) continue;
            const wxString text = child->GetNodeContent();
            if (!text.empty()) return text;
            break;
        }
    }
    return wxString();
}
