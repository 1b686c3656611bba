// The output of re-signing and counter-signing: the input envelope copied
// byte for byte through a fixed buffer, with our new elements inserted at
// the offsets of its map (envelope_map.h) and only the lengths of the
// elements around them rewritten, each in its minimal definite form; an
// indefinite length stays as it is. Other producers' bytes, their order
// and their encoding, anything after the envelope included, are kept, and
// an envelope of any size is written in bounded memory.
#pragma once

#include <openssl/x509.h>

#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "envelope/envelope_map.h"
#include "envelope/stream_file.h"

namespace halvard::envelope {

struct Insertion {
    int into = -1;        // the map's element whose contents it joins
    uint64_t offset = 0;  // where in the input it goes
    std::string bytes;
    // Set when the bytes can only be made once the content has gone by
    // (writeSpliced with a content digest): bytes then stand in with the
    // size the made bytes must have, which the lengths around are planned
    // with.
    std::function<bool(std::string* bytes)> late;
};

// bytes as the last element of the contents of element into.
Insertion appendTo(const EnvelopeMap& map, int into, std::string bytes);

// The certificate last among the certificates, which are created after the
// encapsulated content when the envelope has none; nothing when the
// certificates hold its very bytes already (the signer identifier finds that
// copy). False when it does not encode or the certificates do not read.
bool appendCertificate(stream::StreamFile& file, const EnvelopeMap& map, X509* cert,
                       std::vector<Insertion>* insertions);

// The DER of an element with the one-byte tag and these contents.
std::string derElement(unsigned char tag, const std::string& contents);

// What the spliced envelope must show when it is read back before it takes
// the output's name: the input's records and one more, the new one at index
// added under addedParent (-1: a top-level signer) with our signature value,
// and a map of the output that agrees with its walk. Read as the splice's
// own input was: the structure only, the content stepped over.
struct SpliceCheck {
    bool counterSigners = false;  // records with counter-signers, else top-level signers only
    std::vector<int> parents;     // ParentIndex of each record of the input, in order
    bool more = false;            // the input may hold records beyond these
    int added = -1;
    int addedParent = -1;
    std::string signature;
};

// TOLM_OK once the spliced envelope is at path (through the output file);
// TOLM_FAIL, with no output left behind, otherwise: also when an insertion's
// path does not read whole (pathReadsWhole) or the output does not read back
// as check says (one error record under label then).
//
// With contentDigest, the input is read once: the content octets are added
// to it as they are copied, and each late insertion is made when the copy
// reaches it, after the content (check.signature may be set by it).
int writeSpliced(stream::StreamFile& file, const EnvelopeMap& map, const std::vector<Insertion>& insertions,
                 const SpliceCheck& check, const char* label, const char* path, EVP_MD_CTX* contentDigest = nullptr);

}  // namespace halvard::envelope
