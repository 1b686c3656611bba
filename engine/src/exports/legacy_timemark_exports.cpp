// The older time-stamp family: the service settings, the request over the
// older GET form, the numbered check and getters of a DER ".tsr", the same
// for the time mark inside an ".m7m", and the digest of a text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/guarded.h"
#include "core/legacy_settings.h"
#include "halvard.h"
#include "m7m/m7m.h"
#include "m7m/m7m_parts.h"
#include "timemark/legacy_tsa.h"
#include "timemark/ts_response_reader.h"

namespace {

using halvard::MallocTextPtr;
using halvard::timemark::TimeMark;

using ResponseText = MallocTextPtr (*)(const TimeMark&);

// Loads the DER response at tsrPath and gives it to one text getter; the text's ownership passes
// to the caller by release, and a response that does not load gives NULL.
char* tsrText(const char* tsrPath, ResponseText read) {
    const TimeMark mark = halvard::timemark::loadDerTimeStampResponse(tsrPath);
    return mark ? read(mark).release() : nullptr;
}

// The time mark of a readable ".m7m", read from the very file parsed.
struct M7mMark {
    // Status 0 means the .m7m parsed; digest with digestLength is what M7M_Check compares against.
    halvard::m7m::ParseRecord record;
    // Empty unless the parse status was 0 and m7mTimeStampResponse gave a response.
    TimeMark response;
};

// The file is opened once and the same M7mInput serves both the parse and the response, so the two
// cannot come from different files; digestWanted is true only for M7M_Check, which needs the
// digest.
M7mMark readM7mMark(const char* path, bool digestWanted) {
    M7mMark mark;
    halvard::m7m::M7mInput in;
    // A null path or a failed open returns the default record and an empty response.
    if (path == nullptr || !in.open(path)) return mark;
    mark.record = halvard::m7m::m7mParse(in, path, digestWanted);
    if (mark.record.status == 0) mark.response = halvard::m7m::m7mTimeStampResponse(in, mark.record);
    return mark;
}

char* m7mText(const char* path, ResponseText read) {
    M7mMark mark = readM7mMark(path, false);
    return mark.response ? read(mark.response).release() : nullptr;
}

// Copies name with its terminator into malloc'd memory; an empty name gives NULL, so a missing
// name reads as NULL rather than as an empty text.
char* nameCopy(const std::string& name) {
    if (name.empty()) return nullptr;
    char* copy = static_cast<char*>(malloc(name.size() + 1));
    if (copy != nullptr) memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

}  // namespace

extern "C" {

// The setters answer nothing; the 0 returned inside is only what guarded's form takes.
HALVARD_API void TSA_setUrl(const char* url) {
    halvard::guarded(0, [&] {
        halvard::legacy::setTsaUrl(url);
        return 0;
    });
}

HALVARD_API void TSA_setUser(const char* user) {
    halvard::guarded(0, [&] {
        halvard::legacy::setTsaUser(user);
        return 0;
    });
}

HALVARD_API void TSA_setPassword(const char* password) {
    halvard::guarded(0, [&] {
        halvard::legacy::setTsaPassword(password);
        return 0;
    });
}

HALVARD_API int TSA_request(const char* filePath, const char* outPath) {
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::legacy::tsaRequest(filePath, outPath); });
}

HALVARD_API int TSA_Check(const char* tsrPath, const char* documentPath) {
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::legacy::tsaCheckFile(tsrPath, documentPath); });
}

// The three .tsr getters differ only in the text function handed to tsrText.
HALVARD_API char* TSA_getdate(const char* tsrPath) {
    return halvard::guarded(static_cast<char*>(nullptr),
                            [&] { return tsrText(tsrPath, halvard::legacy::tsGenTimeText); });
}

HALVARD_API char* TSA_getserial(const char* tsrPath) {
    return halvard::guarded(static_cast<char*>(nullptr),
                            [&] { return tsrText(tsrPath, halvard::legacy::tsSerialText); });
}

HALVARD_API char* TSA_getSignerName(const char* tsrPath) {
    return halvard::guarded(static_cast<char*>(nullptr),
                            [&] { return tsrText(tsrPath, halvard::legacy::tsSignerName); });
}

HALVARD_API int DIGEST_data(const char* text, unsigned char* out, unsigned int* outLength, int identifier) {
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::legacy::digestText(text, out, outLength, identifier); });
}

// Three outcomes: 1 for a nonzero parse status, TOLM_FAIL for a parsed file without a time mark,
// else the response checked against the digest taken during the parse.
HALVARD_API int M7M_Check(const char* m7mPath) {
    return halvard::guarded(1, [&] {
        M7mMark mark = readM7mMark(m7mPath, true);
        if (mark.record.status != 0) return 1;
        // The cast keeps every return an int, as the lambda's deduced return type requires.
        if (!mark.response) return static_cast<int>(TOLM_FAIL);
        return halvard::legacy::tsaCheckResponse(mark.response, mark.record.digest, mark.record.digestLength);
    });
}

// The .m7m getters parse without a digest and answer NULL when no time mark is read.
HALVARD_API char* M7M_getdate(const char* m7mPath) {
    return halvard::guarded(static_cast<char*>(nullptr),
                            [&] { return m7mText(m7mPath, halvard::legacy::tsGenTimeText); });
}

HALVARD_API char* M7M_getserial(const char* m7mPath) {
    return halvard::guarded(static_cast<char*>(nullptr),
                            [&] { return m7mText(m7mPath, halvard::legacy::tsSerialText); });
}

HALVARD_API char* M7M_getSignerName(const char* m7mPath) {
    return halvard::guarded(static_cast<char*>(nullptr),
                            [&] { return m7mText(m7mPath, halvard::legacy::tsSignerName); });
}

HALVARD_API char* M7M_filename(const char* m7mPath) {
    return halvard::guarded(static_cast<char*>(nullptr), [&] {
        // The name getters parse by path alone and read no time mark; a null path becomes an empty
        // name, which nameCopy turns into NULL.
        return nameCopy(m7mPath != nullptr ? halvard::m7m::m7mParse(m7mPath, false).envelopeName : std::string());
    });
}

HALVARD_API char* M7M_tsrname(const char* m7mPath) {
    return halvard::guarded(static_cast<char*>(nullptr), [&] {
        return nameCopy(m7mPath != nullptr ? halvard::m7m::m7mParse(m7mPath, false).timeMarkName : std::string());
    });
}

}  // extern "C"
