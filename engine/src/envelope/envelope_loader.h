// The envelope loader: one PKCS#7 structure from a file in any of the three
// forms envelopes travel in (DER/BER, PEM, bare base64). It serves the
// verification, the parallel and counter signing and the time-mark reader.
//
// The files come from anywhere: every form is parsed by the crypto library's
// bounded decoders, only regular files are read, and the base64 form is
// decoded in memory under a cap (never through a temporary file).
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "common/ossl.h"

namespace halvard::envelope {

// A base64 text larger than this is not decoded (the other forms have no cap
// beyond what the crypto library's parsers accept).
inline constexpr size_t kBase64TextCap = size_t{256} << 20;

// Which file was read, so that a caller can refuse to write over it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The envelope at path, or NULL when no form reads it (also for NULL, a
// missing file or anything but a regular file). A file that begins with
// 0x30 (a DER SEQUENCE; no PEM or base64 text does) is tried as DER first,
// so that a PEM block inside a DER envelope's content is never taken for
// the envelope; otherwise PEM, then base64, then DER. The error queue is
// left empty.
PKCS7Ptr pkcs7LoadFile(const char* path, FileIdentity* identity = nullptr);

}  // namespace halvard::envelope
