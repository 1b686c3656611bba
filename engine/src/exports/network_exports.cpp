// The network family: transfers through the gate, the network state and its
// failure callback, the stored transport settings, the digest choice by date.
#include <ctime>

#include "core/guarded.h"
#include "halvard.h"
#include "net/current_time.h"
#include "net/fetch.h"
#include "net/gate.h"
#include "net/network_state.h"
#include "net/proxy_settings.h"

extern "C" {

HALVARD_API int URL_Download_v2(const char* url, unsigned char** data, unsigned int* size, const char* user,
                                const char* password, const char* proxyHost, const char* proxyPort,
                                const char* proxyUser, const char* proxyPassword, const char* socksHost,
                                const char* socksPort, const char* socksUser, const char* socksPassword,
                                const char* header, const unsigned char* body, unsigned int bodySize, bool tunnel,
                                bool askOnFailure, const char* caFile) {
    if (data == nullptr || size == nullptr) return TOLM_FAIL;
    *data = nullptr;
    *size = 0;
    halvard::net::FetchRequest request;
    request.url = url;
    request.user = user;
    request.password = password;
    request.transport = {proxyHost, proxyPort, proxyUser, proxyPassword,
                         socksHost, socksPort, socksUser, socksPassword};
    request.header = header;
    request.body = body;
    request.bodySize = bodySize;
    request.tunnel = tunnel;
    request.caFile = caFile;
    // The desktop's update check is the one caller that asks for the failure
    // question; its description is small. Anything else through the export
    // may be a download of any size, held only to a floor.
    request.kind = askOnFailure ? halvard::net::TransferKind::gateQuery : halvard::net::TransferKind::gateDownload;
    return halvard::guarded(TOLM_FAIL, [&] {
        halvard::net::FetchBuffer reply;
        const int result = halvard::net::gate(request, askOnFailure, &reply);
        *size = static_cast<unsigned int>(reply.size());
        *data = reply.release();
        return result;
    });
}

HALVARD_API void SET_NetworkState(int state) { halvard::net::setNetworkState(state); }

HALVARD_API int GET_NetworkState(void) { return halvard::net::networkState(); }

HALVARD_API void SET_NetworkFunction(TOLM_NETWORK_FUNCTION callback) { halvard::net::setNetworkFunction(callback); }

HALVARD_API int Tolm_SetProxy(const char* proxyHost, const char* proxyPort, const char* proxyUser,
                              const char* proxyPassword, const char* socksHost, const char* socksPort,
                              const char* socksUser, const char* socksPassword) {
    // The interface always answers 1, even when a copy could not be made.
    constexpr int kAlways = 1;
    return halvard::guarded(kAlways, [&] {
        halvard::net::storeTransport(proxyHost, proxyPort, proxyUser, proxyPassword, socksHost, socksPort, socksUser,
                                     socksPassword);
        return kAlways;
    });
}

HALVARD_API int isCadesTime(void) {
    int64_t t = halvard::guarded(int64_t{0}, [] { return halvard::net::currentTime(); });
    if (t <= 0) t = static_cast<int64_t>(time(nullptr));
    return t >= halvard::net::kCadesCutOver ? 1 : 0;
}

}  // extern "C"
