// The flattening of an envelope's signers and counter-signers into the
// caller's TOLM_SIGNER records: the order the verification fills and the
// counter-signing export picks its target from.
//
// Record order: the top-level signer infos in the file's order (DER sorts
// the SET, so this is encoding order, not the order they were added), each
// followed at once by its counter-signers, depth first. A counter-signer is
// the first value of each countersignature attribute (PKCS#9) among the
// unsigned attributes, in attribute order; an attribute without a value or
// whose value is no SignerInfo is skipped and gets no record.
#pragma once

#include <openssl/pkcs7.h>

#include <vector>

#include "common/ossl.h"
#include "halvard.h"

namespace halvard::verify {

// The signer infos behind the records, in record order. Counter-signers'
// infos are decoded from their attributes and owned here; the top-level
// ones belong to the envelope, which must outlive the walk.
struct SignerWalk {
    struct Entry {
        PKCS7_SIGNER_INFO* info = nullptr;
        int parent = -1;  // entry index of the signer it counter-signs
        // The parent's unsigned attribute it was read from (its first value);
        // -1 for a top-level signer.
        int attribute = -1;
    };
    std::vector<Entry> entries;
    std::vector<SignerInfoPtr> decoded;
};

// Writes Index, TopLevel, Position and ParentIndex of one record per signer
// and counter-signer (no other field is touched) and fills *walk. Stops once
// capacity records are written: nothing beyond them is written or decoded.
// Returns the count; 0 for capacity 0 or less, NULL records or an envelope
// that is no signed data.
int flattenSigners(PKCS7* envelope, TOLM_SIGNER* records, int capacity, SignerWalk* walk);

}  // namespace halvard::verify
