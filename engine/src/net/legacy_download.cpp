// curlDownload. A distribution point that an envelope names must not hold
// the caller for ever nor fill its memory, so it keeps the gate's connect
// time-out, stall rule and fetch cap.
#include "net/legacy_download.h"

#include "core/legacy_settings.h"
#include "log/log.h"

namespace halvard::net {

FetchRequest legacyDownloadRequest(const char* url) {
    FetchRequest request;
    request.url = url;
    request.proxyAddress = legacy::proxy();
    request.transport.proxyUser = legacy::proxyUser();
    request.transport.proxyPassword = legacy::proxyPassword();
    request.failOnHttpError = false;
    return request;
}

int legacyDownload(const char* url, FetchBuffer* out) {
    out->clear();
    if (url == nullptr) return TOLM_FAIL;
    // http and https only: an "ldap" URL is refused here, not fetched.
    return httpFetch(legacyDownloadRequest(url), out);
}

int urlDownload(const char* url, FetchBuffer* out) {
    out->clear();
    if (url == nullptr) return TOLM_FAIL;
    log::engineInfo("URL_download():URL_download::Inizio Download : %s", url);
    const int result = legacyDownload(url, out);
    log::engineInfo("URL_download():Ritorno %d", result);
    log::engineInfo("URL_download():Dimenzione %d", static_cast<int>(out->size()));
    return out->empty() ? kFetchNoData : result;
}

}  // namespace halvard::net
