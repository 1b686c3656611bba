// The ".tsr" reader: a DER TimeStampResp as the authority sent it, the same
// response as base64 text, or a bare time-stamp token (signed TSTInfo in
// PEM, base64 or DER form), which counts as granted. The token is decoded
// by the envelope loader's decoders (CMS first, PKCS#7 where only it reads),
// so that every form a CMS reader accepts (OCSP responses among the
// revocation data, other certificate choices) reads here too; OpenSSL's
// TS_RESP decoder holds PKCS#7 tokens only.
#pragma once

#include <openssl/ts.h>

#include <cstddef>
#include <string>

#include "common/ossl.h"
#include "envelope/envelope_loader.h"
#include "envelope/signer_ref.h"

namespace halvard::timemark {

// A ".tsr" is a few kilobytes; anything past this is no time mark, and the
// base64 form is decoded in memory under this cap.
inline constexpr size_t kTimeMarkFileCap = size_t{16} << 20;

// A time mark as read.
struct TimeMark {
    bool read = false;  // false: no form reads the bytes
    long status = -1;   // the response's PKIStatus (granted for a bare token)
    // The token and its TSTInfo: both set or neither (a rejection has none).
    envelope::LoadedEnvelope token;
    TsTstInfoPtr info;
    // The DER of the response (a bare token's is the token's own bytes).
    std::string der;

    explicit operator bool() const { return read; }
    bool hasToken() const { return info != nullptr; }
    // Granted, with or without modifications.
    bool granted() const { return status == TS_STATUS_GRANTED || status == TS_STATUS_GRANTED_WITH_MODS; }
    // The token's first signer info; none without a token.
    envelope::SignerRef signer() const;
    TS_MSG_IMPRINT* imprint() const { return info ? TS_TST_INFO_get_msg_imprint(info.get()) : nullptr; }
};

// The mark at path; not read for NULL, a missing file or anything but a
// regular file. The error queue is left empty.
TimeMark loadTimeStampResponse(const char* path);

// The older time-stamp functions' read: the same bounded read of a regular
// file, a DER TimeStampResp only (no base64, no bare token).
TimeMark loadDerTimeStampResponse(const char* path);

// The same two from bytes (the time-mark part of an ".m7m", a reply); not
// read for more than kTimeMarkFileCap bytes.
TimeMark timeStampResponseFromBytes(const std::string& bytes);
TimeMark timeStampResponseFromDer(const std::string& der);

}  // namespace halvard::timemark
