// The verification family: checking a signed envelope.
#include "core/guarded.h"
#include "halvard.h"
#include "verify/verify_document.h"

extern "C" {

HALVARD_API int Tolm_VerifyDocument(const char* installDir, const char* envelopePath, const char* contentPath,
                                    const char* proxyHost, const char* proxyPort, const char* proxyUser,
                                    const char* proxyPassword, const char* socksHost, const char* socksPort,
                                    const char* socksUser, const char* socksPassword, int capacity, int64_t date,
                                    TOLM_SIGNER* records) {
    (void)installDir;  // the desktop program passes its installation folder; never read
    // All other arguments are copied into one VerifyRequest with no checks here, and
    // verifyDocument's answer is returned.
    halvard::verify::VerifyRequest request;
    request.envelopePath = envelopePath;
    request.contentPath = contentPath;
    // Transport texts in the fixed order proxy host, port, user, password, then the four socks
    // ones.
    request.transport = {proxyHost, proxyPort, proxyUser, proxyPassword,
                         socksHost, socksPort, socksUser, socksPassword};
    // capacity and records travel together, unchanged, as does the 64-bit date.
    request.capacity = capacity;
    request.date = date;
    request.records = records;
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::verify::verifyDocument(request); });
}

}  // extern "C"
