// M7M_divide: the envelope and the time mark of an ".m7m" copied out
// verbatim, into the two files named by the caller and nowhere else.
#include "m7m/m7m.h"
#include "m7m/m7m_parts.h"

namespace halvard::m7m {
namespace {

bool m7mWriteEnvelope(M7mInput& in, const ParseRecord& record, M7mOutput& out) {
    return m7mCopyPart(in, record.envelope, out);
}

}  // namespace

int m7mDivide(const char* m7mPath, const char* envelopeOutputPath, const char* timeMarkOutputPath) {
    M7mInput in;
    if (!in.open(m7mPath)) return 1;
    const ParseRecord record = m7mParse(in, m7mPath, false);
    if (record.status != 0) return 1;

    M7mOutput timeMark;
    M7mOutput envelope;
    if (!timeMark.open(timeMarkOutputPath)) return 1;
    if (!envelope.open(envelopeOutputPath)) {
        timeMark.discard();
        return 1;
    }
    // An output that is the input, or both outputs one file, would destroy
    // what is being read: refuse before anything is truncated.
    if (timeMark.id() == in.id() || envelope.id() == in.id() || timeMark.id() == envelope.id()) {
        timeMark.discard();
        envelope.discard();
        return 1;
    }
    bool ok = timeMark.truncate() && envelope.truncate();
    ok = ok && m7mCopyPart(in, record.timeMark, timeMark) && timeMark.finish();
    ok = ok && m7mWriteEnvelope(in, record, envelope) && envelope.finish();
    if (!ok) {
        timeMark.discard();
        envelope.discard();
        return 1;
    }
    return 0;
}

}  // namespace halvard::m7m
