#include "m7m/m7m_parts.h"

#include <openssl/objects.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/digest_table.h"
#include "timemark/ts_digest.h"
#include "timemark/ts_response_reader.h"

namespace halvard::m7m {
namespace {

// A private temporary file for the time-mark part, removed when it goes away.
class TempPart {
public:
    TempPart() {
        const char* folder = getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/ostrova-tsr-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0)
            path_.clear();
        else
            close(fd);
    }
    ~TempPart() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempPart(const TempPart&) = delete;
    TempPart& operator=(const TempPart&) = delete;
    const char* path() const { return path_.empty() ? nullptr : path_.c_str(); }

private:
    std::string path_;
};

}  // namespace

bool m7mCopyPart(M7mInput& in, const PartRange& part, M7mOutput& out) {
    return in.copyRange(part.start, part.end, [&](const char* data, size_t size) { return out.write(data, size); });
}

TsRespPtr m7mTimeStampResponse(const ParseRecord& record, const char* path) {
    M7mInput in;
    if (!in.open(record.path.c_str())) return nullptr;
    std::optional<TempPart> temp;
    if (path == nullptr) temp.emplace();
    const char* target = path != nullptr ? path : temp->path();
    if (target == nullptr) return nullptr;
    M7mOutput out;
    if (!out.open(target)) return nullptr;
    if (out.id() == in.id()) return nullptr;
    out.truncate();
    if (!m7mCopyPart(in, record.timeMark, out) || !out.finish()) {
        if (path != nullptr) out.discard();
        return nullptr;
    }
    return timemark::loadTimeStampResponse(target);
}

void digestEnvelopePart(M7mInput& in, ParseRecord* record) {
    record->digestLength = 0;
    TsRespPtr response = m7mTimeStampResponse(*record, nullptr);
    TS_TST_INFO* info = response ? TS_RESP_get_tst_info(response.get()) : nullptr;
    if (info == nullptr) return;
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info));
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
