// HTTP(S) fetch through libcurl's easy interface. URLs reach here from
// certificates in envelopes anyone can send, so libcurl may speak only http
// and https (redirects too), and with a CA file only https.
#include <curl/curl.h>

#include <cstring>
#include <string>

#include "common/ossl.h"
#include "common/secret.h"
#include "halvard.h"
#include "log/log.h"
#include "net/ca_file.h"
#include "net/fetch.h"

namespace halvard::net {

namespace {

constexpr const char* kHttpLabel = "get_from_uri2";
constexpr long kMaxRedirects = 1;

struct WriteTarget {
    FetchBuffer* buffer;
    size_t maxBytes;
    bool tooLarge = false;
    bool outOfMemory = false;
};

size_t writeChunk(char* bytes, size_t size, size_t count, void* userdata) {
    auto* target = static_cast<WriteTarget*>(userdata);
    const size_t n = size * count;
    if (n > target->maxBytes - target->buffer->size()) {
        target->tooLarge = true;
        return 0;
    }
    if (!target->buffer->append(bytes, n)) {
        target->outOfMemory = true;
        return 0;
    }
    return n;
}

bool startsWithHttps(const char* url) { return strncmp(url, "https", 5) == 0; }

Secret joinCredentials(const char* user, const char* password) {
    std::string joined;
    joined.reserve(strlen(user) + strlen(password) + 1);
    joined.append(user).append(":").append(password);
    Secret secret(joined.data(), joined.size());
    OPENSSL_cleanse(joined.data(), joined.size());
    return secret;
}

}  // namespace

int httpFetch(const FetchRequest& request, FetchBuffer* out) {
    out->clear();
    const char* url = request.url;
    const bool https = startsWithHttps(url);
    const bool ownTrust = isSet(request.caFile) || request.caPem != nullptr;
    if (ownTrust && !https) return TOLM_FAIL;

    std::string caPem;
    if (request.caPem != nullptr) {
        caPem = *request.caPem;
    } else if (ownTrust && !readCaFileAsPem(request.caFile, &caPem)) {
        log::debug(kHttpLabel, "%s", "CA file not readable");
        return TOLM_FAIL;
    }

    // Everything the handle points at is declared before it, so it outlives
    // the handle.
    char errorText[CURL_ERROR_SIZE] = "";
    const TransferLimits limits = limitsOf(request);
    WriteTarget target{out, limits.maxBytes};
    CurlSlistPtr headers;
    Secret proxyCredentials;
    Secret serverCredentials;
    CurlPtr curl(curl_easy_init());
    if (!curl) return TOLM_FAIL;
    CURL* h = curl.get();

    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A POST body is sent again on 307/308: with a CA file it may only go
    // where that trust applies.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, ownTrust ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, request.failOnHttpError ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.floorBytesPerSec);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.floorSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalMs);
    // A declared length past the cap is refused before its body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &target);

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ownTrust) {
        curl_blob blob{caPem.data(), caPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        // Debian's build adds a default CA folder to any CA file.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }

    if (isSet(request.header)) {
        headers.reset(curl_slist_append(nullptr, request.header));
        if (!headers) return TOLM_FAIL;
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }

    const Transport& t = request.transport;
    std::string proxy;
    if (isSet(request.proxyAddress))
        proxy = request.proxyAddress;
    else if (isSet(t.proxyHost))
        proxy = std::string(t.proxyHost) + ":" + (isSet(t.proxyPort) ? t.proxyPort : "8080");
    if (!proxy.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
        // The configured proxy serves every host, whatever no_proxy says.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "");
        if (isSet(t.proxyUser) && isSet(t.proxyPassword)) {
            proxyCredentials = joinCredentials(t.proxyUser, t.proxyPassword);
            curl_easy_setopt(h, CURLOPT_PROXYUSERPWD, proxyCredentials.c_str());
        }
    } else {
        // No proxy means none, whatever http_proxy and https_proxy say.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    if (isSet(request.user) && isSet(request.password)) {
        serverCredentials = joinCredentials(request.user, request.password);
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERPWD, serverCredentials.c_str());
    }

    if (request.body != nullptr) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body);
        if (request.tunnel) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    }

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        if (code == CURLE_OPERATION_TIMEDOUT) log::debug(kHttpLabel, "%s", "Errore Time Out Connection");
        if (target.tooLarge) log::debug(kHttpLabel, "Reply larger than %zu bytes refused", limits.maxBytes);
        log::debug(kHttpLabel, "Errore Curl %d", static_cast<int>(code));
        out->clear();
        return TOLM_FAIL;
    }
    return TOLM_OK;
}

}  // namespace halvard::net
