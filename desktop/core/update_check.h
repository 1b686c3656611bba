// The update check and the worker's download, over the library's transfer.
//
// The worker reads nothing of the application object: the dialog copies
// what it needs into an UpdateSource on the GUI thread before the worker
// starts (code-page bytes, the secrets wiped when the copy goes).
#pragma once

#include <string>

#include <wx/string.h>

struct UpdateSource {
    std::string url;             // the description's URL
    std::string programVersion;  // the installed program's
    std::string proxyName, proxyPort, proxyUser, proxyPassword;
    std::string user, password;  // the update server's credentials
    std::string homeDir;         // where the updater is kept
    std::string tempDir;         // the private temporary folder

    UpdateSource() = default;
    ~UpdateSource();
    UpdateSource(const UpdateSource&) = default;
    UpdateSource& operator=(const UpdateSource&) = default;
};

namespace desktop {

// True when url has the scheme, host and port of origin (default ports by
// scheme, names without case).
bool SameOrigin(const std::string& url, const std::string& origin);
// Whether the server credentials may go with a request for url: only over
// https, and only to the description's origin. Over plain http the request
// goes without them.
bool CredentialsMayGo(const std::string& url, const std::string& descriptionUrl);

}  // namespace desktop
