// The certificate list request (certlistop) behind WS_retriveCerts,
// Tolm_retrivePin and the certificate of the remote key.
#include <cstring>

#include "remote/cert_list.h"
#include "remote/remote_client.h"
#include "remote/soap_reply.h"
#include "remote/ws_request.h"

namespace halvard::remote {

namespace {

// The `return` element of a certificate list reply, with its document.
struct CertList {
    // Owns the parsed reply. Entries points into it, so the nodes stay valid only while this
    // object lives.
    XmlDocPtr doc;
    xmlNode* entries = nullptr;
};

// Builds and sends the certlistop request. Entries is NULL when nothing came back, the reply did
// not parse, or it has no Body/certlistopResponse/return.
CertList requestCertList(const char* url, const Identity& account) {
    const SoapMessage message = certlistopMessage(account);
    CertList list;
    list.doc = sendRequest(message.text().c_str(), url, message.text().size());
    list.entries = replyReturn(list.doc.get(), "certlistopResponse");
    return list;
}

}  // namespace

int retrieveCerts(const char* url, const Identity& account, TOLM_CERT* records) {
    const CertList list = requestCertList(url, account);
    // A missing usable reply is TOLM_FAIL. A reply with no decodable entry gives 0.
    if (list.entries == nullptr) return TOLM_FAIL;
    return fillCertRecords(list.entries, records);
}

char* retrievePin(const char* url, const Identity& account) {
    const CertList list = requestCertList(url, account);
    if (list.entries == nullptr) return nullptr;
    const char* pin = lastKey(list.entries);
    // The key text lives in the reply document, which is freed with list, so it is copied and the
    // caller frees the copy.
    return pin != nullptr ? strdup(pin) : nullptr;
}

X509Ptr remoteSignerCertificate(const char* url, const Identity& account, const char* selector, std::string* keyId) {
    // Cleared first, so every failure path leaves *keyId empty, including a NULL selector that
    // sends nothing.
    keyId->clear();
    if (selector == nullptr) return nullptr;
    const CertList list = requestCertList(url, account);
    if (list.entries == nullptr) return nullptr;
    return findSignerEntry(list.entries, selector, keyId);
}

}  // namespace halvard::remote
