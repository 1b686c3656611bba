// The transport gate and its export URL_Download_v2.
#include "net/gate.h"

#include "core/guarded.h"
#include "halvard.h"
#include "net/network_state.h"

namespace halvard::net {

int gate(const FetchRequest& request, bool askOnFailure, FetchBuffer* out) {
    out->clear();
    if (!isOnline()) return TOLM_OK;
    int result = get_from_uri2(request, out);
    if (result == TOLM_OK && out->empty()) result = kFetchNoData;
    if (result != TOLM_OK && isLdapUrl(request.url)) result = kFetchNoData;
    if (result != TOLM_OK) out->clear();
    if (askOnFailure && result != TOLM_OK && askNetworkFunction() == 1) setNetworkState(0);
    return result;
}

}  // namespace halvard::net

extern "C" HALVARD_API int URL_Download_v2(const char* url, unsigned char** data, unsigned int* size,
                                           const char* user, const char* password, const char* proxyHost,
                                           const char* proxyPort, const char* proxyUser, const char* proxyPassword,
                                           const char* socksHost, const char* socksPort, const char* socksUser,
                                           const char* socksPassword, const char* header, const unsigned char* body,
                                           unsigned int bodySize, bool tunnel, bool askOnFailure,
                                           const char* caFile) {
    using namespace halvard::net;
    if (data == nullptr || size == nullptr) return TOLM_FAIL;
    *data = nullptr;
    *size = 0;
    FetchRequest request;
    request.url = url;
    request.user = user;
    request.password = password;
    request.transport = {proxyHost, proxyPort, proxyUser, proxyPassword, socksHost, socksPort, socksUser,
                         socksPassword};
    request.header = header;
    request.body = body;
    request.bodySize = bodySize;
    request.tunnel = tunnel;
    request.caFile = caFile;
    request.maxBytes = kExportedGateCap;
    return halvard::guarded(TOLM_FAIL, [&] {
        FetchBuffer reply;
        const int result = gate(request, askOnFailure, &reply);
        *size = static_cast<unsigned int>(reply.size());
        *data = reply.release();
        return result;
    });
}
