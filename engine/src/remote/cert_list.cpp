// Reading the certificate list. The entries come from the network: a content
// that is no certificate is skipped, an id too long for the record is left
// out rather than cut.
#include "remote/cert_list.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "db/listed_record.h"
#include "common/base64.h"
#include "remote/soap_reply.h"

namespace halvard::remote {

namespace {

bool isElement(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The text after the first "-", or NULL when there is none.
const char* afterDash(const char* text) {
    const char* dash = strchr(text, '-');
    return dash != nullptr ? dash + 1 : nullptr;
}

void setNickName(TOLM_CERT* record, const char* id) {
    // A cut id would name another certificate when it comes back for signing.
    if (id != nullptr && strlen(id) < sizeof record->NickName) strcpy(record->NickName, id);
}

}  // namespace

X509Ptr decodeCertificate(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    std::vector<unsigned char> der(strlen(text) / 4 * 3 + 3);
    const ptrdiff_t length = base64Decode(der.data(), text, der.size());
    if (length <= 0) return nullptr;
    const unsigned char* p = der.data();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
    ERR_clear_error();
    return cert;
}

int fillCertRecords(xmlNode* list, TOLM_CERT* records) {
    int count = 0;
    for (xmlNode* entry = list->children; entry != nullptr && count < db::kListCapacity; entry = entry->next) {
        if (!isElement(entry, "certlist")) continue;
        X509Ptr cert = decodeCertificate(elementText(xmlChildByName(entry, "content")));
        if (!cert) continue;
        TOLM_CERT* record = &records[count++];
        db::fillListedRecord(record, cert.get());
        setNickName(record, elementText(xmlChildByName(entry, "id")));
    }
    return count;
}

const char* lastKey(xmlNode* list) {
    const char* key = nullptr;
    for (xmlNode* child = list->children; child != nullptr; child = child->next) {
        if (!isElement(child, "key")) continue;
        const char* text = elementText(child);
        if (text != nullptr) key = text;
    }
    return key;
}

X509Ptr findSignerEntry(xmlNode* list, const char* selector, std::string* keyId) {
    keyId->clear();
    const char* wanted = afterDash(selector);
    if (wanted == nullptr) wanted = selector;
    for (xmlNode* entry = list->children; entry != nullptr; entry = entry->next) {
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
