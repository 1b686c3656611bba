/*
 * Parses the built-in PEM text into a new certificate on every call; the memory BIO is freed on
 * return.
 */
#include "db/trust_anchor.h"

#include <openssl/pem.h>

#include "db/trust_anchor_pem.h"

namespace halvard::rootdb {

X509Ptr loadTrustAnchor() {
    BioPtr bio(BIO_new_mem_buf(kTrustAnchorPem, -1));
    if (!bio) return nullptr;
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace halvard::rootdb
