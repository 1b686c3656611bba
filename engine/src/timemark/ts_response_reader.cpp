#include "timemark/ts_response_reader.h"

#include <openssl/asn1.h>
#include <openssl/err.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/digest_table.h"
#include "platform/posix/posix_file.h"

namespace halvard::timemark {
namespace {

// The TSTInfo of a signed token: its eContent, read through the content
// stream (the loader keeps the content outside the decoded structure).
TsTstInfoPtr tstInfoOf(const envelope::LoadedEnvelope& token) {
    if (!token.isSignedData() || token.isDetached()) return nullptr;
    const ASN1_OBJECT* type = nullptr;
    if (CMS_ContentInfo* cms = token.cms()) {
        type = CMS_get0_eContentType(cms);
    } else if (PKCS7* pkcs7 = token.pkcs7(); pkcs7->d.sign != nullptr && pkcs7->d.sign->contents != nullptr) {
        type = pkcs7->d.sign->contents->type;
    }
    if (OBJ_obj2nid(type) != NID_id_smime_ct_TSTInfo) return nullptr;
    BioPtr content = token.contentStream();
    if (!content) return nullptr;
    std::string der;
    char block[4096];
    int got = 0;
    while ((got = BIO_read(content.get(), block, sizeof block)) > 0) {
        der.append(block, static_cast<size_t>(got));
        if (der.size() > kTimeMarkFileCap) return nullptr;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    TsTstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, static_cast<long>(der.size())));
    // Bytes past the TSTInfo are no TSTInfo.
    if (info && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
    return info;
}

// The token's bytes and its TSTInfo into mark; false when either fails.
bool readToken(const std::string& bytes, TimeMark* mark) {
    mark->token = envelope::loadEnvelopeBytes(bytes);
    mark->info = tstInfoOf(mark->token);
    return mark->hasToken();
}

// TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken
// ContentInfo OPTIONAL }, walked by hand so that the token meets the
// envelope decoders. As OpenSSL's own decoder: a granted response carries
// a token, any other none.
TimeMark responseFromDer(const std::string& der) {
    TimeMark mark;
    const unsigned char* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* p = start;
    long length = 0;
    int tag = 0;
    int xclass = 0;
    const int header = ASN1_get_object(&p, &length, &tag, &xclass, static_cast<long>(der.size()));
    if ((header & 0x80) != 0 || tag != V_ASN1_SEQUENCE || xclass != V_ASN1_UNIVERSAL ||
        (header & V_ASN1_CONSTRUCTED) == 0)
        return mark;
    const bool indefinite = header == (V_ASN1_CONSTRUCTED | 1);
    const unsigned char* end = indefinite ? start + der.size() : p + length;

    TsStatusInfoPtr status(d2i_TS_STATUS_INFO(nullptr, &p, end - p));
    if (!status) return mark;
    mark.status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status.get()));
    const bool endOfContents = indefinite && end - p >= 2 && p[0] == 0 && p[1] == 0;
    const bool tokenFollows = p < end && !endOfContents;
    if (tokenFollows != mark.granted()) return mark;
    if (tokenFollows) {
        // The token's extent: its own header tells, unless it is indefinite
        // as well, when the outer end of contents is left to the decoder.
        const unsigned char* q = p;
        const int tokenHeader = ASN1_get_object(&q, &length, &tag, &xclass, end - p);
        if ((tokenHeader & 0x80) != 0) return mark;
        const unsigned char* tokenEnd = tokenHeader == (V_ASN1_CONSTRUCTED | 1) ? end : q + length;
        if (!readToken(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(tokenEnd - p)), &mark))
            return TimeMark();
    }
    // An indefinite response is kept as it came.
    mark.der.assign(der.data(), indefinite ? der.size() : static_cast<size_t>(end - start));
    mark.read = true;
    return mark;
}

TimeMark bareToken(const std::string& bytes) {
    TimeMark mark;
    if (!readToken(bytes, &mark)) return TimeMark();
    mark.status = TS_STATUS_GRANTED;
    mark.der = bytes;
    mark.read = true;
    return mark;
}

TimeMark readAnyForm(const std::string& bytes) {
    if (bytes.size() > kTimeMarkFileCap) return TimeMark();
    std::string decoded;
    if (base64DecodeText(bytes, &decoded))
        if (TimeMark mark = responseFromDer(decoded)) return mark;
    if (TimeMark mark = responseFromDer(bytes)) return mark;
    return bareToken(bytes);
}

}  // namespace

envelope::SignerRef TimeMark::signer() const {
    const std::vector<envelope::SignerRef> signers = envelope::topLevelSigners(token);
    return signers.empty() ? envelope::SignerRef() : signers.front();
}

TimeMark loadTimeStampResponse(const char* path) {
    std::string bytes;
    if (path == nullptr || !platform::readRegularFile(path, kTimeMarkFileCap, &bytes)) return TimeMark();
    return timeStampResponseFromBytes(bytes);
}

TimeMark loadDerTimeStampResponse(const char* path) {
    std::string bytes;
    if (path == nullptr || !platform::readRegularFile(path, kTimeMarkFileCap, &bytes)) return TimeMark();
    return timeStampResponseFromDer(bytes);
}

TimeMark timeStampResponseFromBytes(const std::string& bytes) {
    ensureDigestTable();
    TimeMark mark = readAnyForm(bytes);
    // The failed forms leave their errors behind; nobody reads them.
    ERR_clear_error();
    return mark;
}

TimeMark timeStampResponseFromDer(const std::string& der) {
    ensureDigestTable();
    TimeMark mark = der.size() <= kTimeMarkFileCap ? responseFromDer(der) : TimeMark();
    ERR_clear_error();
    return mark;
}

}  // namespace halvard::timemark
