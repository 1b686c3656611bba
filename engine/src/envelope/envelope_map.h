// A map of a signed envelope as it lies in its file: where the SignedData's
// children, each signer info and its unsigned attributes stand, and for each
// signer and counter-signer the chain of enclosing elements up to the top.
// Re-signing and counter-signing insert their elements at these offsets and
// rewrite only the lengths around them (envelope_splice.h), so that no byte
// another producer wrote changes.
//
// The headers are read with the streaming reader's BER rules (stream_ber.h),
// and the records come in the signer walk's order and by its rules
// (signer_walk.h): matchesWalk() checks the two agree before anything is
// written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "envelope/signer_ref.h"
#include "envelope/signer_walk.h"
#include "envelope/stream_ber.h"
#include "envelope/stream_file.h"

namespace halvard::envelope {

// One element of the file on an insertion path.
struct MappedElement {
    stream::BerHeader header;
    uint64_t end = 0;  // past its end-of-contents when indefinite
    int parent = -1;   // index of the element that holds it
    // Its children read one after another up to its end. The map refuses
    // outright what the signer walk would refuse too; an element that the
    // walk reads only in part (unsigned attributes, in counterSignatureValues)
    // is mapped but marked.
    bool whole = true;

    // Where an element appended to its contents goes.
    uint64_t contentEnd() const { return header.indefinite ? end - 2 : end; }
};

// A signer or counter-signer, as a record of the walk.
struct MappedSigner {
    int signerInfo = -1;          // its SEQUENCE
    int unsignedAttributes = -1;  // its [1], -1 when it has none
    int parent = -1;              // record it counter-signs
    int attribute = -1;           // the parent's unsigned attribute it was read from
    std::string identifier;       // the signer identifier's children, as written
    stream::BerHeader signature;  // its signature OCTET STRING
    uint64_t signatureLimit = 0;  // the end of what holds it
};

struct EnvelopeMap {
    std::vector<MappedElement> elements;
    int signedData = -1;
    int digestAlgorithms = -1;
    int encapsulatedContent = -1;
    int certificates = -1;  // the [0] certificates, -1 when absent
    int signerInfos = -1;
    // The digest algorithm OIDs listed (contents of each OID).
    std::vector<std::string> digestOids;
    // The eContentType OID's contents, and the content OCTET STRING when the
    // content is attached.
    std::string contentType;
    bool attached = false;
    stream::BerHeader contentOctets;
    uint64_t contentLimit = 0;
    uint64_t contentEnd = 0;
    std::vector<MappedSigner> records;
};

// Maps the envelope in file. Records: the top-level signers, each followed by
// its counter-signers depth first when counterSigners, at most capacity of
// them in all. False when the file is no SignedData the map can follow.
bool mapEnvelope(stream::StreamFile& file, bool counterSigners, int capacity, EnvelopeMap* map);

// True when element and every element that holds it read whole: only then
// does an insertion there land where every reader finds it.
bool pathReadsWhole(const EnvelopeMap& map, int element);

// True when the map's records are the walk's: as many, and each naming its
// signer by the same identifier bytes.
bool matchesWalk(const EnvelopeMap& map, const std::vector<SignerRef>& signers);

// The octets of a record's signature value, read from the file.
bool signatureOctets(stream::StreamFile& file, const MappedSigner& signer, std::string* octets);

}  // namespace halvard::envelope
