// The update server's description: the newest program and root database
// versions with their download URLs, and the choice between them. Pure
// logic on texts, so the worker and the check decide by the same test.
#pragma once

#include <wx/string.h>

#include <cstddef>

struct UpdateDescription {
    wxString Main;       // newest program version
    wxString Url;        // the signed updater
    wxString DBVersion;  // newest root database version
    wxString DBUrl;      // the signed root database
};

// The direct children of the root element (any name), names compared after
// trailing white space is cut, the last occurrence winning; false when the
// bytes are not an XML document or pass the bounds of xml_limits.h.
bool ParseUpdateDescription(const char* data, size_t size, UpdateDescription* description);

// What the worker downloads: only a version newer than the installed one
// (compared by parts, CompareVersions); an equal or older one is no update,
// so a description cannot bring an older program or database back. A
// missing database (version "") takes any. The program comes first.
enum class UpdateChoice { Nothing, Program, RootDatabase };
UpdateChoice ChooseUpdate(const UpdateDescription& description, const wxString& programVersion,
                          const wxString& rootDbVersion);
