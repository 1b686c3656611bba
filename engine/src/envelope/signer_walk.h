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
//
// A counter-signer's encoding holds every counter-signature beneath it, so
// a walk that kept each one decoded whole would hold the deepest bytes once
// per level. Each is decoded once and kept without its unsigned attributes;
// its encoding is remembered as a range of the envelope's own bytes.
#pragma once

#include <openssl/pkcs7.h>

#include <cstddef>
#include <vector>

#include "common/ossl.h"
#include "halvard.h"

namespace halvard::envelope {

// The signer infos behind the records, in record order. Counter-signers'
// infos are owned here; the top-level ones, and the bytes every encoding
// range lies in, belong to the envelope, which must outlive the walk.
struct SignerWalk {
    struct Entry {
        // A counter-signer's own fields only: its unsigned attributes are
        // left out (decodeWhole gives them).
        PKCS7_SIGNER_INFO* info = nullptr;
        int parent = -1;  // entry index of the signer it counter-signs
        // The parent's unsigned attribute it was read from (its first value);
        // -1 for a top-level signer.
        int attribute = -1;
        // A counter-signer's whole encoding, as the attribute holds it.
        const unsigned char* encoding = nullptr;
        size_t encodingSize = 0;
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

// A counter-signer of the walk decoded again with everything beneath it,
// for the callers that change and re-encode it; NULL for a top-level entry
// (the envelope's own) or when it does not decode.
SignerInfoPtr decodeWhole(const SignerWalk::Entry& entry);

}  // namespace halvard::envelope
