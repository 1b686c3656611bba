// The transport of the remote-signing client: the checks before any byte
// leaves, the gate (no failure question, the Tolm_SetProxy copy, the root
// certificate as the only trust) and the log lines around it.
#include "remote/ws_request.h"

#include <cstring>
#include <new>
#include <string>

#include "core/engine_state.h"
#include "halvard.h"
#include "log/log.h"
#include "net/gate.h"
#include "net/proxy_settings.h"
#include "remote/log_mask.h"
#include "remote/root_check.h"

namespace halvard::remote {

namespace {

constexpr const char* kSendLabel = "WS_SendRequest";
constexpr const char* kTestLabel = "_WS_TestUrl";

// The password travels in the body: never anything but https, and never an
// "ldap" URL, which the gate would hand to the LDAP fetch.
bool isHttps(const char* url) { return url != nullptr && strncmp(url, "https", 5) == 0; }

// CaPem is kept by pointer, so the string must outlive the gate call. Both callers hold it in a
// local that lasts that long.
net::FetchRequest serviceRequest(const char* url, const std::string& caPem) {
    net::FetchRequest request;
    request.url = url;
    request.transport = net::storedTransport();
    request.header = kSoapHeader;
    request.caPem = &caPem;
    request.kind = net::TransferKind::soap;
    return request;
}

XmlDocPtr send(const char* message, const char* url, size_t length, std::initializer_list<const char*> masked) {
    // Order matters: a stopped library or a root file that fails its check sends nothing and logs
    // no message text.
    if (!engine::isStarted()) return nullptr;
    std::string caPem;
    if (!checkRootCert(kSendLabel, &caPem)) return nullptr;
    // Logged before the https check, so a refused URL still shows the masked request.
    log::debug(kSendLabel, "XML TO Service:%s", maskedForLog(message, length).c_str());
    if (!isHttps(url)) {
        log::debug(kSendLabel, "%s", "Service URL is not https: nothing sent");
        return nullptr;
    }
    net::FetchRequest request = serviceRequest(url, caPem);
    request.body = reinterpret_cast<const unsigned char*>(message);
    request.bodySize = length;
    net::FetchBuffer reply;
    const int result = net::gate(request, false, &reply);
    log::debug(kSendLabel, "Ritorno post http %d", result);
    // An empty reply logs nothing more. A non-empty one is logged masked even when the transfer
    // failed, but it is parsed only on TOLM_OK.
    if (reply.empty()) return nullptr;
    const char* text = reinterpret_cast<const char*>(reply.data());
    log::debug(kSendLabel, "Dimenzione Ritorno %zu", reply.size());
    // Masked adds the caller's element names to the built-in secrets, for example return for a
    // session reply.
    log::debug(kSendLabel, "XML FROM Service:%s", maskedForLog(text, reply.size(), masked).c_str());
    log::debug(kSendLabel, "XML FROM Service size:%zu", reply.size());
    if (result != TOLM_OK) return nullptr;
    return parseReply(reply.data(), reply.size());
}

}  // namespace

XmlDocPtr sendRequest(const char* message, const char* url, size_t length,
                      std::initializer_list<const char*> maskedReply) {
    log::info(kSendLabel, "%s", "Inizio nvio WS");
    XmlDocPtr doc;
    // An allocation failure while building texts or log lines ends as no document instead of
    // propagating to the exported caller.
    try {
        doc = send(message, url, length, maskedReply);
    } catch (const std::bad_alloc&) {
        log::error(kSendLabel, "%s", "Errore Allocazione Memoria");
    }
    log::info(kSendLabel, "%s", "Fine Invio WS");
    return doc;
}

// Sends no body and only checks that the service answers. The result is 1 for a TOLM_OK transfer
// with a non-empty reply. It is 0 otherwise, including when the library is not started, the root
// check fails or the URL is not https.
int testServiceUrl(const char* url) {
    log::info(kTestLabel, "%s", "Inizio test WS");
    int answered = 0;
    std::string caPem;
    if (engine::isStarted() && checkRootCert(kTestLabel, &caPem) && isHttps(url)) {
        const net::FetchRequest request = serviceRequest(url, caPem);
        net::FetchBuffer reply;
        const int result = net::gate(request, false, &reply);
        log::debug(kTestLabel, "Ritorno post http %d", result);
        if (result == TOLM_OK && !reply.empty()) {
            log::debug(kTestLabel, "Dimenzione Ritorno %zu", reply.size());
            answered = 1;
        }
    }
    log::info(kTestLabel, "%s", "Fine Test WS");
    return answered;
}

}  // namespace halvard::remote
