// Ostrova::CheckForUpdates and Ostrova::DownloadUpdate: the description
// fetched through URL_Download_v2 and compared with what is installed; the
// offered updater or root database fetched into a file straight from the
// library's buffer, checked in that file and kept. Every library
// call counts as an active call, the worker's too, so the hand-over waits.
#include "update_check.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "engine_bridge.h"
#include "platform/posix/posix_file.h"
#include "ostrova.h"
#include "root_db_version.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "update_description.h"
#include "update_files.h"
#include "updater_signature.h"
#include "version_order.h"

// Wipes the two passwords in place before their strings are destroyed, and skips an empty one.
// User names, URLs and folders are left as they are.
UpdateSource::~UpdateSource() {
    for (std::string* secret : {&proxyPassword, &password})
        if (!secret->empty()) OPENSSL_cleanse(secret->data(), secret->size());
}

namespace desktop {
namespace {

// The parts of a URL that SameOrigin compares: the lower-cased scheme and host, and the port, with
// 80 for http and 443 for https filled in when none is written.
struct Origin {
    std::string scheme, host, port;
};

bool originOf(const std::string& url, Origin* origin) {
    const size_t separator = url.find("://");
    if (separator == std::string::npos || separator == 0) return false;
    origin->scheme = url.substr(0, separator);
    for (char& c : origin->scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string authority = url.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    // A colon counts as the port separator only after a closing bracket, so IPv6 hosts keep their
    // colons. "[::1]:8080" gives host "[::1]" and port "8080", while in "[::1]" the last colon
    // lies before the bracket and the whole text is the host.
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        origin->host = authority.substr(0, colon);
        origin->port = authority.substr(colon + 1);
    } else {
        origin->host = authority;
        origin->port.clear();
    }
    if (origin->host.empty()) return false;
    for (char& c : origin->host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (origin->port.empty()) {
        if (origin->scheme == "http")
            origin->port = "80";
        else if (origin->scheme == "https")
            origin->port = "443";
    }
    return true;
}

// nullptr for "": the library takes no value as "none".
const char* orNone(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// One GET through the library, the credentials only when both are set. use
// sees the library's buffer before it is released: a download is held once,
// and nothing here copies it.
template <class Use>
bool fetch(const std::string& url, const UpdateSource& source, bool sendCredentials, bool askOnFailure, Use use) {
    // Credentials go only when the caller allows them and both the user and the password are
    // non-empty; otherwise both are passed as nullptr.
    const bool credentials = sendCredentials && !source.user.empty() && !source.password.empty();
    unsigned char* data = nullptr;
    unsigned int size = 0;
    bool used = false;
    {
        LibraryCall call;
        const int result =
            URL_Download_v2(url.c_str(), &data, &size, credentials ? source.user.c_str() : nullptr,
                            credentials ? source.password.c_str() : nullptr, orNone(source.proxyName),
                            orNone(source.proxyPort), orNone(source.proxyUser), orNone(source.proxyPassword), nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, askOnFailure, nullptr);
        // use runs only on a successful, non-empty download, and its result becomes fetch's.
        // BASE_free runs on every path, still inside the library call.
        used = result == 0 && data != nullptr && size > 0 && use(data, static_cast<size_t>(size));
        BASE_free(data);
    }
    return used;
}

bool fetchDescription(const UpdateSource& source, bool askOnFailure, UpdateDescription* description) {
    // The description URL is its own reference, so its credentials go only when that URL is https.
    return fetch(source.url, source, CredentialsMayGo(source.url, source.url), askOnFailure,
                 [&](const unsigned char* data, size_t size) {
                     return ParseUpdateDescription(reinterpret_cast<const char*>(data), size, description);
                 });
}

// The size of the file open at fd; 0 when it cannot be read.
uint64_t fileSize(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

wxString installedRootVersion() {
    LibraryCall call;
    char* version = Tolm_GetRootVersion();
    const wxString text = FromLocal(version);
    BASE_free(version);
    return text;
}

}  // namespace

bool SameOrigin(const std::string& url, const std::string& origin) {
    Origin a, b;
    return originOf(url, &a) && originOf(origin, &b) && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// True only for an https URL with the same scheme, host and port as the description URL. A
// download link that leads elsewhere, or goes over http, is fetched without a user or password.
bool CredentialsMayGo(const std::string& url, const std::string& descriptionUrl) {
    Origin origin;
    return originOf(url, &origin) && origin.scheme == "https" && SameOrigin(url, descriptionUrl);
}

}  // namespace desktop

// Copies the settings into byte strings so DownloadUpdate can work from the copy. Proxy fields are
// trimmed of trailing blanks; the URL, user and password are copied as they stand.
void Ostrova::CopyUpdateSource(UpdateSource* source) const {
    source->url = LocalBytes(UpdateUrl);
    source->programVersion = LocalBytes(ProgramVersion);
    source->proxyName = LocalBytes(wxString(ProxyName).Trim(true));
    source->proxyPort = LocalBytes(wxString(ProxyPort).Trim(true));
    source->proxyUser = LocalBytes(wxString(ProxyUser).Trim(true));
    source->proxyPassword = LocalBytes(wxString(ProxyPassword).Trim(true));
    source->user = LocalBytes(UpdateUser);
    source->password = LocalBytes(UpdatePassword);
    source->homeDir = LocalBytes(HomeDir);
    source->tempDir = LocalBytes(GetTempDirectory());
}

bool Ostrova::CheckForUpdates() {
    // Trailing blanks are removed from the stored URL and proxy fields themselves. An empty URL
    // means no check, and the result is false.
    UpdateUrl.Trim(true);
    if (UpdateUrl.empty()) return false;
    for (wxString* mirror : {&ProxyName, &ProxyPort, &ProxyUser, &ProxyPassword}) mirror->Trim(true);
    UpdateSource source;
    CopyUpdateSource(&source);
    UpdateDescription description;
    // Only this call passes askOnFailure as true. A failed fetch or an unreadable description
    // gives false; true means ChooseUpdate found a program or a root database to offer.
    if (!desktop::fetchDescription(source, true, &description)) return false;
    return ChooseUpdate(description, ProgramVersion, desktop::installedRootVersion()) != UpdateChoice::Nothing;
}

wxString Ostrova::DownloadUpdate(const UpdateSource& source, std::string* checkedRootDb) {
    // Cleared first, so every early return leaves it empty; it is set only once a newer checked
    // root database is kept.
    checkedRootDb->clear();
    UpdateDescription description;
    // The description is fetched again, and the choice is made afresh against the copied program
    // version.
    if (!desktop::fetchDescription(source, false, &description)) return wxString();
    const wxString installedRoot = desktop::installedRootVersion();
    const UpdateChoice choice = ChooseUpdate(description, FromLocal(source.programVersion.c_str()), installedRoot);
    if (choice == UpdateChoice::Nothing) return wxString();
    const std::string url = LocalBytes(choice == UpdateChoice::Program ? description.Url : description.DBUrl);
    if (url.empty()) return wxString();
    const bool credentials = desktop::CredentialsMayGo(url, source.url);

    if (choice == UpdateChoice::Program) {
        // Downloaded beside the updater it may become, checked there, and
        // removed when this returns.
        const std::string folder = desktop::UpdaterFolder(source.homeDir);
        if (folder.empty()) return wxString();
        // The envelope is written straight from the library's buffer into a fresh file in the
        // updater folder. Failing to make the file, fetch the data or write every byte returns "".
        platform::TempFile envelope(folder + "/OstrovaUpdate.p7m.XXXXXX");
        if (!envelope.made() ||
            !desktop::fetch(url, source, credentials, false, [&](const unsigned char* data, size_t size) {
                return platform::writeAll(envelope.fd(), data, size);
            }))
            return wxString();
        // The signed version decides; the description must say the same.
        desktop::SignedUpdater updater;
        // VerifyUpdater reads through the descriptor with the size fstat reports, which is 0 when
        // fstat fails or the file is not regular.
        if (!desktop::VerifyUpdater(envelope.fd(), desktop::fileSize(envelope.fd()), &updater)) return wxString();
        // The signed version must be strictly newer than the running program and equal to
        // description.Main; otherwise the download is dropped.
        if (desktop::CompareVersions(updater.version, source.programVersion) <= 0 ||
            desktop::CompareVersions(updater.version, LocalBytes(description.Main)) != 0)
            return wxString();
        return FromLocal(desktop::SaveUpdater(folder, envelope.fd(), updater).c_str());
    }
    // The root database goes to a fixed name in the private temporary folder, so without that
    // folder there is no download.
    if (source.tempDir.empty()) return wxString();
    const std::string path = source.tempDir + "/root.db.p7m";
    if (!desktop::fetch(url, source, credentials, false, [&](const unsigned char* data, size_t size) {
            return desktop::WriteFreshFile(path, data, size);
        }))
        return wxString();
    int checked;
    {
        desktop::LibraryCall call;
        // Any nonzero result from the library's check of the written file ends with "".
        checked = Tolm_CheckContexDB(path.c_str());
    }
    if (checked != 0) return wxString();
    // Checked bytes only: newer by their own signed version row.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return wxString();
    std::string signedVersion;
    // The file is kept only when its signed version row can be read and compares above the
    // installed version; an equal version gives "".
    const bool newer = desktop::SignedRootDbVersion(fd, desktop::fileSize(fd), &signedVersion) &&
                       desktop::CompareVersions(signedVersion, LocalBytes(installedRoot)) > 0;
    close(fd);
    if (!newer) return wxString();
    *checkedRootDb = path;
    return FromLocal(path.c_str());
}
