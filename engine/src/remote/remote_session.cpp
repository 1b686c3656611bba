// Sessions at the service: createSession and closeSession. The session text
// is a credential of the account: the log never shows it.
#include <cstring>

#include "log/log.h"
#include "remote/log_mask.h"
#include "remote/remote_client.h"
#include "remote/soap_reply.h"
#include "remote/ws_request.h"

namespace halvard::remote {

namespace {

// The text of response/return into the caller's area: whole or not at all.
int copyReturnText(xmlDoc* doc, const char* response, char* out, size_t size, const char* label) {
    const char* text = elementText(replyReturn(doc, response));
    if (text == nullptr) return TOLM_FAIL;
    const size_t length = strlen(text);
    if (length >= size) {
        log::debug(label, "Reply text of %zu characters does not fit an area of %zu bytes", length, size);
        return TOLM_FAIL;
    }
    memcpy(out, text, length + 1);
    return TOLM_OK;
}

}  // namespace

int getSession(const char* url, const char* user, const char* password, char* out, size_t size) {
    constexpr const char* kLabel = "_WS_GetSession";
    out[0] = '\0';
    const SoapMessage message = createSessionMessage(user, password);
    // The reply's return text is the session itself.
    const XmlDocPtr doc = sendRequest(message.text().c_str(), url, message.text().size(), {"return"});
    const int result = copyReturnText(doc.get(), "createSessionResponse", out, size, kLabel);
    if (result == TOLM_OK) log::debug(kLabel, "Sessione Aperta %s", kMaskText);
    return result;
}

int closeSession(const char* url, const char* user, const char* password, const char* session, char* out, size_t size) {
    out[0] = '\0';
    const SoapMessage message = closeSessionMessage(user, password, session);
    const XmlDocPtr doc = sendRequest(message.text().c_str(), url, message.text().size());
    return copyReturnText(doc.get(), "closeSessionResponse", out, size, "_WS_CloseSession");
}

}  // namespace halvard::remote
