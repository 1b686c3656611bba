// The parts of a read ".m7m": copies of their byte ranges and the envelope
// part's digest (under the algorithm of the time mark read from its part).
#pragma once

#include "m7m/m7m.h"
#include "timemark/ts_response_reader.h"

namespace halvard::m7m {

// Copies the part [start, end) of in to out; false on a short read or a
// failed write.
bool m7mCopyPart(M7mInput& in, const PartRange& part, M7mOutput& out);

// The time mark of a read ".m7m" (in, still open, is the file parsed into
// record), through the ".tsr" reader in memory; not read when the part
// falls short or no form of that reader reads it.
timemark::TimeMark m7mTimeStampResponse(M7mInput& in, const ParseRecord& record);

// Fills the record's digest: the envelope part digested with the time mark's
// imprint algorithm (MD5, SHA-1, RIPEMD-160, SHA-224, SHA-256, SHA-384 or
// SHA-512); other algorithms and unreadable marks leave no digest.
void digestEnvelopePart(M7mInput& in, ParseRecord* record);

}  // namespace halvard::m7m
