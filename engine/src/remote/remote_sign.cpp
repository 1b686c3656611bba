// The signing request (signop, or signop2 within a session): the raw digest
// goes out in base64, the service's signature comes back in base64.
#include <cstring>
#include <vector>

#include "common/base64.h"
#include "remote/remote_client.h"
#include "remote/soap_reply.h"
#include "remote/ws_request.h"

namespace halvard::remote {

int wsSignop(const unsigned char* digest, size_t length, const SignRequest& request, unsigned char* output,
             size_t* outLength) {
    // The capacity is read before *outLength is zeroed, so every failure return reports 0
    // signature bytes.
    const size_t capacity = *outLength;
    *outLength = 0;
    char encoded[64];
    // In and out: the area's capacity on entry, the encoded length after. A 32-byte digest takes
    // 44 characters.
    size_t encodedLength = sizeof encoded;
    if (digest == nullptr || output == nullptr || base64Encode(digest, length, encoded, &encodedLength) != TOLM_OK)
        return TOLM_FAIL;
    const SoapMessage message = signopMessage(request.account, request.certId, encoded, request.session);
    const XmlDocPtr doc = sendRequest(message.text().c_str(), request.url, message.text().size());
    // The response name follows the same session choice as signopMessage. A missing reply or
    // element gives a NULL status and fails below.
    xmlNode* result = replyReturn(doc.get(), request.session != nullptr ? "signop2Response" : "signopResponse");
    const char* status = elementText(xmlChildByName(result, "status"));
    const char* signData = elementText(xmlChildByName(result, "signData"));
    if (status == nullptr || strcmp(status, "OK") != 0 || signData == nullptr || *signData == '\0') return TOLM_FAIL;
    // Decoding is bounded by the caller's capacity. A signature that does not decode or does not
    // fit gives no positive length.
    const ptrdiff_t decoded = base64Decode(output, signData, capacity);
    if (decoded <= 0) return TOLM_FAIL;
    *outLength = static_cast<size_t>(decoded);
    return TOLM_OK;
}

}  // namespace halvard::remote
