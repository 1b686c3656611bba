// Where a later instance finds the first instance of the same user: Unix
// domain sockets in a folder private to the user. A numeric service would
// listen on TCP on every interface, open to other users and hosts, so each
// service is a socket path instead, "<folder>/<instance name>.<service>".
//
// The folder is $XDG_RUNTIME_DIR when it is set and private, else a folder
// no other user can take first: "/tmp/ostrova-handover-<uid>-XXXXXX" (mkdtemp:
// mode 0700, a name nobody can guess), its name kept in the user's own
// "<user folder>/.Ostrova/handover-folder". Only the first instance makes
// one (under the instance lock, instance_lock.h); later ones only read the
// name. Private means, by lstat: a directory (not a link) owned by this
// user, with no group or other permission bits. A socket path too long for
// a socket address is never cut: that folder is skipped. Server and client
// find the folder the same way, so no socket is ever made or reached
// anywhere else. The instance lock lives in the same folder (instance_lock.h):
// two starts that would share a socket always share the lock, whatever
// their user folders.
#pragma once

#include <string>
#include <vector>

namespace desktop {

// The user's candidate folders in order: $XDG_RUNTIME_DIR (when set), then
// the kept fallback folder (when its name is kept and it is private).
std::vector<std::string> handoverCandidates();

// True when path is a private folder of this user (see above).
bool isPrivateFolder(const std::string& path);

// The file that keeps the fallback folder's name: "" without a user folder.
std::string keptFallbackFile();

// Before the instance lock is taken: when no candidate has room for
// instanceName's sockets, a new fallback folder below base, its name kept.
// Two starts at once make one folder between them (a lock beside the kept
// name). False when none could be made.
bool prepareHandoverFolder(const std::string& instanceName, const std::string& base = "/tmp");

// The folder of instanceName's lock and sockets: the first candidate that
// is private and leaves room for the socket paths; "" when there is none.
std::string handoverFolder(const std::string& instanceName,
                           const std::vector<std::string>& candidates = handoverCandidates());

// True when a server may bind path: nothing is there, or a socket nobody
// answers on (a crashed server's; binding removes it). A socket another
// process listens on, or anything that is not a socket, is never replaced.
bool socketPathFree(const std::string& path);

// The socket path of service for instanceName (UTF-8) in the first
// candidate that is private and leaves room for the path; "" when there is
// none.
std::string handoverSocketPath(const std::string& instanceName, const std::string& service,
                               const std::vector<std::string>& candidates = handoverCandidates());

}  // namespace desktop
