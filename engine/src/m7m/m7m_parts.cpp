#include "m7m/m7m_parts.h"

#include <openssl/objects.h>

#include <cstring>
#include <string>

#include "common/digest_table.h"
#include "timemark/ts_digest.h"

namespace halvard::m7m {
namespace {

// The time mark of the file, read from its part in memory; not read when the
// part falls short or no form of the ".tsr" reader reads it.
timemark::TimeMark timeMarkOfPart(M7mInput& in, const PartRange& part) {
    const int64_t size = part.end - part.start;
    // Past the reader's cap it is no time mark: never held in memory.
    if (size < 0 || static_cast<uint64_t>(size) > timemark::kTimeMarkFileCap) return timemark::TimeMark();
    const std::string bytes = in.readAt(part.start, static_cast<size_t>(size));
    if (bytes.size() != static_cast<size_t>(size)) return timemark::TimeMark();
    return timemark::timeStampResponseFromBytes(bytes);
}

}  // namespace

timemark::TimeMark m7mTimeStampResponse(M7mInput& in, const ParseRecord& record) {
    if (record.status != 0) return timemark::TimeMark();
    return timeMarkOfPart(in, record.timeMark);
}

bool m7mCopyPart(M7mInput& in, const PartRange& part, M7mOutput& out) {
    return in.copyRange(part.start, part.end, [&](const char* data, size_t size) { return out.write(data, size); });
}

void digestEnvelopePart(M7mInput& in, ParseRecord* record) {
    record->digestLength = 0;
    const timemark::TimeMark mark = timeMarkOfPart(in, record->timeMark);
    if (!mark.hasToken()) return;
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(mark.imprint());
    const EVP_MD* digest = algorithm != nullptr ? digestOfNid(OBJ_obj2nid(algorithm->algorithm)) : nullptr;
    if (digest == nullptr) return;
    unsigned char hashed[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (timemark::tsDigestRange(in.descriptor(), record->envelope.start, record->envelope.end, digest, hashed,
                                &length) != 0 ||
        length > sizeof record->digest)
        return;
    memcpy(record->digest, hashed, length);
    record->digestLength = length;
}

}  // namespace halvard::m7m
