#include "timemark/ts_response_reader.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/digest_table.h"
#include "common/unique_fd.h"
#include "envelope/envelope_loader.h"

namespace halvard::timemark {
namespace {

// The whole file, or false when it is not a regular file, cannot be read or
// is larger than the cap.
bool readBounded(const char* path, std::string* bytes) {
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bytes->clear();
    char block[16 * 1024];
    for (;;) {
        const ssize_t n = read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (bytes->size() + static_cast<size_t>(n) > kTimeMarkFileCap) return false;
        bytes->append(block, static_cast<size_t>(n));
    }
}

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

TsRespPtr readResponse(const char* path) {
    std::string bytes;
    if (path == nullptr || !readBounded(path, &bytes)) return nullptr;
    std::string decoded;
    if (decodeBase64(bytes, &decoded))
        if (TsRespPtr response = responseFromDer(decoded)) return response;
    if (TsRespPtr response = responseFromDer(bytes)) return response;
    return responseFromToken(envelope::pkcs7LoadFile(path));
}

}  // namespace

TsRespPtr loadTimeStampResponse(const char* path) {
    ensureDigestTable();
    TsRespPtr response = readResponse(path);
    // The failed forms leave their errors behind; nobody reads them.
    ERR_clear_error();
    return response;
}

}  // namespace halvard::timemark
