// Exported time-mark functions: a mark from the authority, and its check.
#include "core/guarded.h"
#include "halvard.h"
#include "timemark/ts_service.h"
#include "timemark/ts_verify.h"

extern "C" {

// Copies the arguments into one TimeMarkRequest before guarded runs; only getTimeMark runs inside
// guarded, and its answer is returned.
HALVARD_API int TolmSec_GetTSATimeMark(const char* filePath, const char* policy, int digestSelector, const char* tsaUrl,
                                       const char* tsaUser, const char* tsaPassword, const char* outPath,
                                       const char* proxyHost, const char* proxyPort, const char* proxyUser,
                                       const char* proxyPassword, const char* socksHost, const char* socksPort,
                                       const char* socksUser, const char* socksPassword) {
    halvard::timemark::TimeMarkRequest request;
    request.filePath = filePath;
    request.policy = policy;
    // digestSelector is passed through unchecked.
    request.digestSelector = digestSelector;
    request.url = tsaUrl;
    request.user = tsaUser;
    request.password = tsaPassword;
    request.outPath = outPath;
    // The eight transport texts keep one fixed order, proxy host, port, user and password, then
    // the four socks ones; swapping two would send, say, a password as a port.
    request.transport = {proxyHost, proxyPort, proxyUser, proxyPassword,
                         socksHost, socksPort, socksUser, socksPassword};
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::timemark::getTimeMark(request); });
}

HALVARD_API int Tolm_VerifyTimeMark(const char* tsrPath, const char* documentPath, TOLM_TIMEMARK* record,
                                    const char* proxyHost, const char* proxyPort, const char* proxyUser,
                                    const char* proxyPassword, const char* socksHost, const char* socksPort,
                                    const char* socksUser, const char* socksPassword) {
    // The transport is assembled once, in the same order as for getting a mark, and handed to
    // verifyTimeMark with the two paths and the caller's record.
    const halvard::net::Transport transport{proxyHost, proxyPort, proxyUser, proxyPassword,
                                            socksHost, socksPort, socksUser, socksPassword};
    return halvard::guarded(
        TOLM_FAIL, [&] { return halvard::timemark::verifyTimeMark(tsrPath, documentPath, record, transport); });
}

}  // extern "C"
