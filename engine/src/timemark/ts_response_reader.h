// The ".tsr" reader: a DER TimeStampResp as the authority sent it, the same
// response as base64 text, or a bare time-stamp token (PKCS#7 signed TSTInfo
// in PEM, base64 or DER form), which it wraps into a granted response.
#pragma once

#include <cstddef>
#include <string>

#include "common/ossl.h"

namespace halvard::timemark {

// A ".tsr" is a few kilobytes; anything past this is no time mark, and the
// base64 form is decoded in memory under this cap.
inline constexpr size_t kTimeMarkFileCap = size_t{16} << 20;

// The response, or NULL when no form reads it (also for NULL, a missing file
// or anything but a regular file). The error queue is left empty.
TsRespPtr loadTimeStampResponse(const char* path);

// The older time-stamp functions' read: the same bounded read of a regular
// file, decoded as a DER TimeStampResp only (no base64, no bare token).
TsRespPtr loadDerTimeStampResponse(const char* path);

// The same from the file's bytes (the time-mark part of an ".m7m"); NULL too
// for more than kTimeMarkFileCap bytes.
TsRespPtr timeStampResponseFromBytes(const std::string& bytes);

}  // namespace halvard::timemark
