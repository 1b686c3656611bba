// The older GET behind URL_download (curlDownload): the gate's libcurl
// set-up with the older settings' proxy (ENGINE_setProxy, used unchanged,
// and its user and password when both are set), no status check (an error
// page arrives as data), and none of the gate's network state: it fetches
// also offline and never calls the network-failure callback.
#pragma once

#include <string>

#include "net/fetch.h"

namespace halvard::net {

// The request curlDownload sends; its pointers stay valid until the older
// settings change.
FetchRequest legacyDownloadRequest(const char* url);

// TOLM_OK with the reply in *out (possibly empty), TOLM_FAIL on a transfer
// error (*out empty).
int legacyDownload(const char* url, FetchBuffer* out);

// URL_download's steps, logged in the older family: kFetchNoData when no data
// arrived (a failed transfer too), else legacyDownload's result; TOLM_FAIL for
// a NULL URL, with nothing fetched.
int urlDownload(const char* url, FetchBuffer* out);

// curlTsaGet: the same GET with the older time-stamp service's account as
// server credentials (both set, or none sent), an HTTP error status failing
// the transfer. TOLM_OK with the reply in *out, else TOLM_FAIL.
int legacyTsaGet(const char* url, FetchBuffer* out);

// libcurl's escape of text for a URL; false when it fails.
bool urlEscape(const std::string& text, std::string* escaped);

}  // namespace halvard::net
