// The remote-signing exports (WS_ family and Tolm_retrivePin). Missing
// arguments fail before any request.
#include <cstring>

#include "core/guarded.h"
#include "halvard.h"
#include "remote/remote_client.h"
#include "remote/ws_request.h"

using halvard::guarded;
using halvard::remote::Identity;

namespace {

// Gathers the three account texts into one Identity; otpType may be NULL, since no caller here
// checks it.
Identity account(const char* user, const char* password, const char* otpType) {
    Identity id;
    id.user = user;
    id.password = password;
    id.otpType = otpType;
    return id;
}

// An output area counts as usable only when the pointer, the buffer it points to and the size are
// all present; size 0, for example, fails.
bool usableArea(char** out, int size) { return out != nullptr && *out != nullptr && size > 0; }

}  // namespace

extern "C" {

// A NULL url answers 0 without any request.
HALVARD_API int WS_TestUrl(const char* url) {
    if (url == nullptr) return 0;
    return guarded(0, [&] { return halvard::remote::testServiceUrl(url); });
}

HALVARD_API int WS_retriveCerts(const char* url, const char* user, const char* password, TOLM_CERT* records,
                                const char* otpType) {
    if (url == nullptr || user == nullptr || password == nullptr || records == nullptr) return TOLM_FAIL;
    return guarded(TOLM_FAIL,
                   [&] { return halvard::remote::retrieveCerts(url, account(user, password, otpType), records); });
}

HALVARD_API int WS_GetSession(const char* url, const char* user, const char* password, char** out, int size) {
    // The caller's buffer is emptied before the other arguments are checked, so even a refusal for
    // a missing url leaves an empty string there.
    if (!usableArea(out, size)) return TOLM_FAIL;
    **out = '\0';
    if (url == nullptr || user == nullptr || password == nullptr) return TOLM_FAIL;
    return guarded(TOLM_FAIL,
                   [&] { return halvard::remote::getSession(url, user, password, *out, static_cast<size_t>(size)); });
}

HALVARD_API int WS_CloseSession(const char* url, const char* user, const char* password, const char* session,
                                char** out, int size) {
    if (!usableArea(out, size)) return TOLM_FAIL;
    **out = '\0';
    if (url == nullptr || user == nullptr || password == nullptr || session == nullptr) return TOLM_FAIL;
    return guarded(TOLM_FAIL, [&] {
        return halvard::remote::closeSession(url, user, password, session, *out, static_cast<size_t>(size));
    });
}

// Missing account texts answer NULL rather than TOLM_FAIL, since this export returns text.
HALVARD_API char* Tolm_retrivePin(const char* url, const char* user, const char* password, const char* otpType) {
    if (url == nullptr || user == nullptr || password == nullptr) return nullptr;
    return guarded(static_cast<char*>(nullptr),
                   [&] { return halvard::remote::retrievePin(url, account(user, password, otpType)); });
}

// The fourth argument is never read, and a negative length stops before any request.
HALVARD_API void WS_test(const char* url, const char* message, int length, int) {
    if (url == nullptr || message == nullptr || length < 0) return;
    // With strnlen, message "abc" and length 10 sends 3 bytes, while "abcdef" and length 4 sends
    // 4.
    guarded(0, [&] {
        // Never past the terminator, whatever length says.
        halvard::remote::wsTest(url, message, strnlen(message, static_cast<size_t>(length)));
        return 0;
    });
}

}  // extern "C"
