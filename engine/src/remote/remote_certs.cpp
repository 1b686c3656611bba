// The certificate list request (certlistop) and what is read from its reply:
// the records of WS_retriveCerts, the account PIN of Tolm_retrivePin and the
// certificate of the remote key.
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cert/listed_record.h"
#include "common/base64.h"
#include "remote/remote_client.h"
#include "remote/soap_reply.h"
#include "remote/ws_request.h"

namespace halvard::remote {

namespace {

constexpr const char* kResponse = "certlistopResponse";

// The `return` element of a certificate list reply, with its document.
struct CertList {
    XmlDocPtr doc;
    xmlNode* entries = nullptr;
};

CertList requestCertList(const char* url, const Identity& account) {
    const SoapMessage message = certlistopMessage(account);
    CertList list;
    list.doc = WS_SendRequest(message.text().c_str(), url, message.text().size());
    list.entries = replyReturn(list.doc.get(), kResponse);
    return list;
}

bool isElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The DER certificate of an entry's base64 content; none when it does not
// decode to one.
X509Ptr decodeCertificate(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    std::vector<unsigned char> der(strlen(text) / 4 * 3 + 3);
    const ptrdiff_t length = base64Decode(der.data(), text, der.size());
    if (length <= 0) return nullptr;
    const unsigned char* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, length));
    ERR_clear_error();
    return cert;
}

// The text after the first "-", or NULL when there is none.
const char* afterDash(const char* text) {
    const char* dash = strchr(text, '-');
    return dash != nullptr ? dash + 1 : nullptr;
}

void setNickName(TOLM_CERT* record, const char* id) {
    // An id too long for the field is left out, never cut: a cut id would
    // name another certificate when it is handed back for signing.
    if (id != nullptr && strlen(id) < sizeof record->NickName) strcpy(record->NickName, id);
}

}  // namespace

int retriveCerts(const char* url, const Identity& account, TOLM_CERT* records) {
    const CertList list = requestCertList(url, account);
    if (list.entries == nullptr) return TOLM_FAIL;
    int count = 0;
    for (xmlNode* entry = list.entries->children; entry != nullptr && count < cert::kListCapacity;
         entry = entry->next) {
        if (!isElement(entry, "certlist")) continue;
        X509Ptr cert = decodeCertificate(elementText(xmlChildByName(entry, "content")));
        if (!cert) continue;
        TOLM_CERT* record = &records[count++];
        cert::fillListedRecord(record, cert.get());
        setNickName(record, elementText(xmlChildByName(entry, "id")));
    }
    return count;
}

char* retrivePin(const char* url, const Identity& account) {
    const CertList list = requestCertList(url, account);
    if (list.entries == nullptr) return nullptr;
    const char* pin = nullptr;
    for (xmlNode* child = list.entries->children; child != nullptr; child = child->next) {
        if (!isElement(child, "key")) continue;
        const char* text = elementText(child);
        if (text != nullptr) pin = text;
    }
    return pin != nullptr ? strdup(pin) : nullptr;
}

X509Ptr remoteSignerCertificate(const char* url, const Identity& account, const char* selector,
                                std::string* keyId) {
    keyId->clear();
    if (selector == nullptr) return nullptr;
    const char* wanted = afterDash(selector);
    if (wanted == nullptr) wanted = selector;
    const CertList list = requestCertList(url, account);
    if (list.entries == nullptr) return nullptr;
    for (xmlNode* entry = list.entries->children; entry != nullptr; entry = entry->next) {
        if (!isElement(entry, "certlist")) continue;
        const char* content = elementText(xmlChildByName(entry, "content"));
        const char* id = elementText(xmlChildByName(entry, "id"));
        if (content == nullptr || id == nullptr) continue;
        const char* idTail = afterDash(id);
        if (idTail == nullptr || strcmp(idTail, wanted) != 0) continue;
        X509Ptr cert = decodeCertificate(content);
        if (!cert) continue;
        keyId->assign(id);
        return cert;
    }
    return nullptr;
}

}  // namespace halvard::remote
