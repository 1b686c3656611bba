// What is read from the `return` element of a certificate list reply: the
// `certlist` entries (id and base64 DER content) and the `key` elements.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "common/ossl.h"
#include "halvard.h"

namespace halvard::remote {

// The certificate of a base64 DER text; none when it does not decode to one.
X509Ptr decodeCertificate(const char* text);

// Listing records of the entries with a decodable content, in order, at most
// 50: certificate fields, root known, "not checked" statuses, NickName = id.
// The number written.
int fillCertRecords(xmlNode* list, TOLM_CERT* records);

// The text of the last `key` child that has one; NULL when none has.
const char* lastKey(xmlNode* list);

// The first entry whose id has a "-" and whose text after the first "-"
// equals that of selector (or the whole selector when it has no "-"); its
// certificate, and its whole id in *keyId. None when no entry matches.
X509Ptr findSignerEntry(xmlNode* list, const char* selector, std::string* keyId);

}  // namespace halvard::remote
