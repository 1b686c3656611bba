// The flattening of an envelope's signers and counter-signers into the
// caller's TOLM_SIGNER records: the one order the verification fills, the
// counter-signing export picks its target from and the older getters count
// their signers in, over either decoding of the envelope (signer_ref.h).
//
// Record order: the top-level signer infos in the file's order (a DER
// encoder sorts the SET; our re-signing appends to it), each
// followed at once by its counter-signers, depth first. A counter-signer is
// the first value of each countersignature attribute (PKCS#9) among the
// unsigned attributes, in attribute order; an attribute without a value or
// whose value is no SignerInfo is skipped and gets no record.
//
// A counter-signer's encoding holds every counter-signature beneath it, so
// a walk that decoded each one whole would hold the deepest bytes once per
// level. Each is decoded once, as CMS (which names signers by key
// identifier too), without its unsigned attributes; its encoding and those
// attributes are remembered as ranges of the envelope's own decoded bytes,
// where its children are found.
#pragma once

#include <cstddef>
#include <vector>

#include "common/ossl.h"
#include "envelope/signer_ref.h"
#include "halvard.h"

namespace halvard::envelope {

// A range of bytes the envelope's decoding holds.
struct ByteRange {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// The signer infos behind the records, in record order. Counter-signers are
// owned here; the top-level ones, and the bytes every range lies in, belong
// to the envelope, which must outlive the walk.
struct SignerWalk {
    struct Entry {
        // A counter-signer (always CMS) holds its own fields only: its
        // unsigned attributes are left out.
        SignerRef info;
        int parent = -1;  // entry index of the signer it counter-signs
        // Top-level: its index among the signer infos. Counter-signer: its
        // place among its parent's counter-signers.
        int position = 0;
        // The parent's unsigned attribute it was read from (its first
        // value); -1 for a top-level signer.
        int attribute = -1;
        // A counter-signer's whole encoding, as the attribute holds it, and
        // its unsigned attributes field ([1], header included; empty when it
        // has none) within it. Empty for a top-level signer.
        ByteRange encoding;
        ByteRange unsignedAttributes;
    };
    std::vector<Entry> entries;
    std::vector<CmsPtr> decoded;
};

// Writes Index, TopLevel, Position and ParentIndex of one record per signer
// and counter-signer of the top-level signers (no other field is touched)
// and fills *walk. Stops once capacity records are written: nothing beyond
// them is written or decoded. Returns the count; 0 for capacity 0 or less,
// or NULL records.
int flattenSigners(const std::vector<SignerRef>& topLevel, TOLM_SIGNER* records, int capacity, SignerWalk* walk);

// Where an entry stands in the structure: its top-level signer's index,
// then, level by level down to it, the unsigned attribute index its
// counter-signer was read from.
std::vector<int> pathOf(const SignerWalk& walk, int entry);

// The countersignature values of a SignerInfo's unsigned attributes field
// ([1], as ByteRange unsignedAttributes): (attribute index, first value),
// in attribute order; only attributes of that type whose first value is a
// SEQUENCE. The listing stops at the first element that does not read.
// This is the one reading of unsigned attributes that the walk and the
// envelope map share: *whole, when given, tells whether every element of the
// field read up to its end, and each value whether its attribute and value
// set did. The walk lists what reads; a splice goes only through elements
// that read whole, so that what it appends is never hidden behind bytes a
// reader stops at.
struct CounterSignatureValue {
    int attribute;
    ByteRange value;
    ByteRange attributeElement;  // the attribute SEQUENCE
    ByteRange values;            // its SET of values
    bool whole = false;          // the attribute and the set read to their ends
};
std::vector<CounterSignatureValue> counterSignatureValues(ByteRange unsignedAttributes, bool* whole = nullptr);

}  // namespace halvard::envelope
