// SIGTERM, SIGINT and SIGHUP end the program as a normal exit would, and the
// private temporary folder (extracted content) goes with it. A thread of its
// own turns the signal into a call from the event loop, so the work is done
// outside the signal handler; when the loop does not take it up within a
// moment (held in a transfer), the program ends at once, the folder removed,
// exit status 0. A start also removes the folders that dead processes of the
// user left behind.
#pragma once

namespace desktop {

// For the running application object (wxTheApp).
void installTerminationCleanup();

}  // namespace desktop
