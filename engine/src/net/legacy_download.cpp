// curlDownload. A distribution point that an envelope names must not hold
// the caller for ever nor fill its memory, so it keeps the gate's connect
// time-out and a row of the limits table: a CRL's, a time-stamp's for the
// older GET of a mark.
#include "net/legacy_download.h"

#include "common/ossl.h"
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
    // URL_download carries CRLs (the older CRL check) and whatever else its
    // callers name: the CRL row is the widest of the library's own.
    request.kind = TransferKind::crl;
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

int legacyTsaGet(const char* url, FetchBuffer* out) {
    out->clear();
    if (url == nullptr) return TOLM_FAIL;
    FetchRequest request = legacyDownloadRequest(url);
    request.user = legacy::tsaUser();
    request.password = legacy::tsaPassword();
    request.failOnHttpError = true;
    request.kind = TransferKind::timeStamp;
    return httpFetch(request, out);
}

bool urlEscape(const std::string& text, std::string* escaped) {
    CurlTextPtr result(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
    if (!result) return false;
    escaped->assign(result.get());
    return true;
}

}  // namespace halvard::net
