// Where a later instance finds the first instance of the same user: Unix
// domain sockets in a folder private to the user. A numeric service would
// listen on TCP on every interface, open to other users and hosts, so each
// service is a socket path instead, "<folder>/<instance name>.<service>".
//
// The folder is $XDG_RUNTIME_DIR when it is set and private, else
// "/tmp/ostrova-<uid>", made with mode 0700 when missing. Private means, by
// lstat: a directory (not a link) owned by this user, with no group or
// other permission bits. A socket path too long for a socket address is
// never cut: that folder is skipped. Server and client find the folder the
// same way, so no socket is ever made or reached anywhere else.
#pragma once

#include <string>
#include <vector>

namespace desktop {

// The user's candidate folders in order: $XDG_RUNTIME_DIR (when set), then
// the fallback below base ("/tmp").
std::vector<std::string> handoverCandidates(const std::string& base = "/tmp");

// True when path is a private folder of this user (see above).
bool isPrivateFolder(const std::string& path);

// The socket path of service for instanceName (UTF-8) in the first
// candidate that is private (the fallback made first when missing) and
// leaves room for the path; "" when there is none.
std::string handoverSocketPath(const std::string& instanceName, const std::string& service,
                               const std::vector<std::string>& candidates = handoverCandidates());

}  // namespace desktop
