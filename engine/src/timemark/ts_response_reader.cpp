#include "timemark/ts_response_reader.h"

#include <openssl/err.h>

#include <string>
#include <vector>

#include "common/base64.h"
#include "common/digest_table.h"
#include "envelope/envelope_loader.h"
#include "platform/posix/posix_file.h"

namespace halvard::timemark {
namespace {

TsRespPtr responseFromDer(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return TsRespPtr(d2i_TS_RESP(nullptr, &p, static_cast<long>(der.size())));
}

// Base64 text in lines (the library's own codec, as for envelopes); false
// for anything else.
bool decodeBase64(const std::string& text, std::string* decoded) {
    // Four characters give at most three bytes.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    const ptrdiff_t size = base64Decode(bytes.data(), text.c_str(), bytes.size());
    if (size <= 0) return false;
    decoded->assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(size));
    return true;
}

// A granted response holding the token, when it is a signed TSTInfo.
TsRespPtr responseFromToken(PKCS7Ptr token) {
    if (!token || !PKCS7_type_is_signed(token.get())) return nullptr;
    TsTstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) return nullptr;
    TsRespPtr response(TS_RESP_new());
    TsStatusInfoPtr status(TS_STATUS_INFO_new());
    if (!response || !status) return nullptr;
    if (TS_STATUS_INFO_set_status(status.get(), TS_STATUS_GRANTED) != 1) return nullptr;
    if (TS_RESP_set_status_info(response.get(), status.get()) != 1) return nullptr;
    // Takes both.
    TS_RESP_set_tst_info(response.get(), token.release(), info.release());
    return response;
}

TsRespPtr readResponse(const std::string& bytes) {
    if (bytes.size() > kTimeMarkFileCap) return nullptr;
    std::string decoded;
    if (decodeBase64(bytes, &decoded))
        if (TsRespPtr response = responseFromDer(decoded)) return response;
    if (TsRespPtr response = responseFromDer(bytes)) return response;
    return responseFromToken(envelope::pkcs7LoadBytes(bytes));
}

}  // namespace

TsRespPtr loadTimeStampResponse(const char* path) {
    std::string bytes;
    if (path == nullptr || !platform::readRegularFile(path, kTimeMarkFileCap, &bytes)) return nullptr;
    return timeStampResponseFromBytes(bytes);
}

TsRespPtr loadDerTimeStampResponse(const char* path) {
    std::string bytes;
    if (path == nullptr || !platform::readRegularFile(path, kTimeMarkFileCap, &bytes)) return nullptr;
    ensureDigestTable();
    TsRespPtr response = responseFromDer(bytes);
    ERR_clear_error();
    return response;
}

TsRespPtr timeStampResponseFromBytes(const std::string& bytes) {
    ensureDigestTable();
    TsRespPtr response = readResponse(bytes);
    // The failed forms leave their errors behind; nobody reads them.
    ERR_clear_error();
    return response;
}

}  // namespace halvard::timemark
