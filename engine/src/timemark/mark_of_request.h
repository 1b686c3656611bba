// Whether an authority's reply is the time mark of the request that was
// sent: granted, for the document's digest with the requested algorithm,
// echoing the request's nonce and policy, and signed by the certificate it
// names (with the ESS binding). Only such a reply is kept: a forged,
// replayed or misdirected token is refused before anything is written. The
// authority's trust (its root, its revocation) is the verification's.
#pragma once

#include <openssl/asn1.h>

#include "timemark/ts_response_reader.h"

namespace halvard::timemark {

struct MarkRequest {
    int digestNid = 0;
    const unsigned char* hashed = nullptr;
    unsigned int hashedLength = 0;
    const ASN1_INTEGER* nonce = nullptr;  // NULL: the request carried none
    const ASN1_OBJECT* policy = nullptr;  // NULL: none was asked for
};

// NULL when mark answers request; else why not, for the log.
const char* refusalOf(const TimeMark& mark, const MarkRequest& request);

}  // namespace halvard::timemark
