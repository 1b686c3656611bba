// The signed content of a loaded envelope, written to the file the caller
// named and digested on the way, so that one pass over a large content
// serves both the extraction and the signature checks.
#pragma once

#include "common/ossl.h"
#include "common/unique_fd.h"
#include "envelope/envelope_loader.h"

namespace halvard::envelope {

// Opens path for writing (created, or emptied) unless it names the envelope
// file itself (same device and inode, through any link): then *sameFile is
// set and nothing is touched. An invalid result with *sameFile false means
// the path cannot be opened.
UniqueFd openContentFile(const char* path, const FileIdentity& envelope, bool* sameFile);

// Reads the whole stream (LoadedEnvelope::contentStream) and writes every
// block to out when it is valid. Afterwards the stream's digest streams hold
// the content digests. False when the stream fails; *written is false when
// out was invalid or a write failed (the rest is read all the same).
bool extractContent(BIO* stream, int out, bool* written);

// A content file whose writing failed (a full disk): emptied and removed,
// so that no part of a content is ever taken for the whole.
void discardContentFile(const char* path, int out);

}  // namespace halvard::envelope
