// The digest choices. OpenSSL 3 loads its digests on demand; the explicit
// call keeps the table's promise independent of whatever configuration the
// process loaded.
#include "common/digest_table.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>

namespace halvard {

// Loads every digest into the library's name table, so the name lookups in digestOfAlgorithm find
// them.
void ensureDigestTable() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

const EVP_MD* digestOfSelector(int selector) {
    switch (selector) {
        case 0:
            return EVP_sha1();
        case 1:
            return EVP_sha256();
        default:
            return nullptr;
    }
}

const EVP_MD* digestOfNid(int nid) {
    switch (nid) {
        case NID_md5:
            return EVP_md5();
        case NID_sha1:
            return EVP_sha1();
        case NID_ripemd160:
            return EVP_ripemd160();
        case NID_sha224:
            return EVP_sha224();
        case NID_sha256:
            return EVP_sha256();
        case NID_sha384:
            return EVP_sha384();
        case NID_sha512:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

namespace {

// Each prefix is followed directly by the digest bytes to form the DigestInfo.
constexpr unsigned char kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                         0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
constexpr unsigned char kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// Only SHA-1 and SHA-256 have entries, and both allow time marks.
const DigestEntry kEntries[] = {
    {NID_sha1, EVP_sha1, NID_sha1WithRSAEncryption, kSha1Prefix, sizeof kSha1Prefix, true},
    {NID_sha256, EVP_sha256, NID_sha256WithRSAEncryption, kSha256Prefix, sizeof kSha256Prefix, true},
};

}  // namespace

// Linear search: NID_sha384 gives null here although digestOfNid knows it.
const DigestEntry* digestEntryOfNid(int nid) {
    for (const DigestEntry& entry : kEntries)
        if (entry.nid == nid) return &entry;
    return nullptr;
}

const DigestEntry* digestEntryOf(const EVP_MD* md) {
    // EVP_MD_get_type gives the digest's NID, which keys the table.
    return md == nullptr ? nullptr : digestEntryOfNid(EVP_MD_get_type(md));
}

const EVP_MD* digestOfAlgorithm(const ASN1_OBJECT* algorithm) {
    // Goes from object to NID to short name, then looks that name up.
    return EVP_get_digestbyname(OBJ_nid2sn(OBJ_obj2nid(algorithm)));
}

}  // namespace halvard
