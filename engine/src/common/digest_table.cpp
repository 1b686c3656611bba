// OpenSSL 3 loads its digests on demand; the explicit call keeps the promise
// independent of whatever configuration the process loaded.
#include "common/digest_table.h"

#include <openssl/crypto.h>

namespace halvard {

void ensureDigestTable() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

}  // namespace halvard
