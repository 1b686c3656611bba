// SIGTERM, SIGINT and SIGHUP end the program as a normal exit would, and the
// private temporary folder (extracted content) goes with it. The toolkit
// turns the signal into a call from its event loop (a self-pipe), so the
// work is done outside the signal handler. A start also removes the folders
// that dead processes of the user left behind.
#pragma once

namespace desktop {

// For the running application object (wxTheApp).
void installTerminationCleanup();

}  // namespace desktop
