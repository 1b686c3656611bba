// Every reader of envelopes and time-stamp responses first makes sure the
// crypto library's digest table holds MD5, SHA-1 and SHA-256.
#pragma once

namespace halvard {

void ensureDigestTable();

}  // namespace halvard
