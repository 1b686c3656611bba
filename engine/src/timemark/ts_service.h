// A time mark from the configured time-stamping authority: the RFC 3161
// request over HTTP POST through the transport gate, and the reply kept in
// the output file only when it is the mark of this very request
// (mark_of_request.h).
#pragma once

#include "net/fetch.h"

namespace halvard::timemark {

struct TimeMarkRequest {
    const char* filePath = nullptr;
    const char* policy = nullptr;  // NULL or "": no reqPolicy
    int digestSelector = 0;        // 0 SHA-1, 1 SHA-256
    const char* url = nullptr;
    const char* user = nullptr;      // HTTP basic credentials, both or none
    const char* password = nullptr;  // never logged
    const char* outPath = nullptr;
    net::Transport transport;
};

// TOLM_OK when the authority's mark for this request was written to outPath
// as received; TOLM_TSA_ACCOUNT_1000 .. TOLM_TSA_NO_MARKS_LEFT for the service's
// error texts; TOLM_FAIL for everything else. On every failure outPath is
// left as it was.
int getTimeMark(const TimeMarkRequest& request);

// The result for a reply that begins with one of the service's error texts
// (only its first five bytes count), else TOLM_OK.
int serviceErrorCode(const unsigned char* reply, size_t size);

}  // namespace halvard::timemark
