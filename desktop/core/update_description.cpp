// Reading the update description and choosing what it offers.
#include "update_description.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "text_conversion.h"
#include "version_order.h"
#include "xml_limits.h"

// The description is reset before anything else, and fields are filled only after the document
// loads, so every false return leaves it empty.
bool ParseUpdateDescription(const char* data, size_t size, UpdateDescription* description) {
    *description = UpdateDescription{};
    if (!desktop::XmlWithinLimits(data, size, desktop::kDownloadedXmlMaxSize)) return false;
    // The toolkit reports a parse error as a log message box: the caller's
    // answer is enough.
    wxLogNull quiet;
    wxMemoryInputStream stream(data, size);
    wxXmlDocument document;
    if (!document.Load(stream, "UTF-8") || document.GetRoot() == nullptr) return false;
    // Each recognised element name maps to a member pointer. Every match assigns, so of two "Url"
    // children the second one's content is the one kept.
    const struct {
        const char* name;
        wxString UpdateDescription::*field;
    } fields[] = {{"Main", &UpdateDescription::Main},
                  {"Url", &UpdateDescription::Url},
                  {"DBVersion", &UpdateDescription::DBVersion},
                  {"DBUrl", &UpdateDescription::DBUrl}};
    for (wxXmlNode* child = document.GetRoot()->GetChildren(); child != nullptr; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE) continue;
        // Only trailing white space is cut: "Url " matches, but " Url" or "url" matches nothing
        // and is ignored.
        const wxString name = wxString(child->GetName()).Trim(true);
        for (const auto& field : fields)
            if (name == field.name) description->*field.field = child->GetNodeContent();
    }
    return true;
}

// The program is compared first and wins outright: with Main newer than programVersion the result
// is Program even when DBVersion is also newer. The database is compared only when the program is
// not newer.
UpdateChoice ChooseUpdate(const UpdateDescription& description, const wxString& programVersion,
                          const wxString& rootDbVersion) {
    if (desktop::CompareVersions(LocalBytes(description.Main), LocalBytes(programVersion)) > 0)
        return UpdateChoice::Program;
    if (desktop::CompareVersions(LocalBytes(description.DBVersion), LocalBytes(rootDbVersion)) > 0)
        return UpdateChoice::RootDatabase;
    return UpdateChoice::Nothing;
}
