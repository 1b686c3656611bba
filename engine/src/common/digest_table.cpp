// The digest choices. OpenSSL 3 loads its digests on demand; the explicit
// call keeps the table's promise independent of whatever configuration the
// process loaded.
#include "common/digest_table.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>

namespace halvard {

void ensureDigestTable() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

const EVP_MD* digestOfSelector(int selector) {
    switch (selector) {
        case 0: return EVP_sha1();
        case 1: return EVP_sha256();
        default: return nullptr;
    }
}

const EVP_MD* digestOfNid(int nid) {
    switch (nid) {
        case NID_md5: return EVP_md5();
        case NID_sha1: return EVP_sha1();
        case NID_ripemd160: return EVP_ripemd160();
        case NID_sha224: return EVP_sha224();
        case NID_sha256: return EVP_sha256();
        case NID_sha384: return EVP_sha384();
        case NID_sha512: return EVP_sha512();
        default: return nullptr;
    }
}

const EVP_MD* digestOfAlgorithm(const ASN1_OBJECT* algorithm) {
    return EVP_get_digestbyname(OBJ_nid2sn(OBJ_obj2nid(algorithm)));
}

}  // namespace halvard
