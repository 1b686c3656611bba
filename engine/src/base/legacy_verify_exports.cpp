// The older verification family: its own settings (copies; NULL clears any of
// them), the root database check and the older download.
#include "core/guarded.h"
#include "core/legacy_settings.h"
#include "db/root_envelope.h"
#include "halvard.h"
#include "net/fetch.h"
#include "net/legacy_download.h"

extern "C" {

HALVARD_API void ENGINE_setContext(const char* path) {
    // guarded needs a body that returns a value, so each setter's lambda returns 0, which is
    // discarded; a thrown exception is swallowed, and the void export gives no sign of it.
    halvard::guarded(0, [&] {
        halvard::legacy::setContextPath(path);
        return 0;
    });
}

HALVARD_API void ENGINE_setDefaultDBPath(const char* path) {
    halvard::guarded(0, [&] {
        halvard::legacy::setDefaultDbPath(path);
        return 0;
    });
}

HALVARD_API void ENGINE_setCRLCache(const char* path) {
    halvard::guarded(0, [&] {
        halvard::legacy::setCrlCachePath(path);
        return 0;
    });
}

HALVARD_API void ENGINE_setProxy(const char* proxy) {
    halvard::guarded(0, [&] {
        halvard::legacy::setProxy(proxy);
        return 0;
    });
}

HALVARD_API void ENGINE_setProxyUser(const char* user) {
    halvard::guarded(0, [&] {
        halvard::legacy::setProxyUser(user);
        return 0;
    });
}

HALVARD_API void ENGINE_setProxyPassword(const char* password) {
    halvard::guarded(0, [&] {
        halvard::legacy::setProxyPassword(password);
        return 0;
    });
}

HALVARD_API int ENGINE_CheckContex(void) {
    return halvard::guarded(TOLM_FAIL, [] {
        // The path checked is the one held by the legacy settings, as setContextPath left it; a 0
        // from checkRootDatabase gives TOLM_OK, and any other value gives TOLM_FAIL.
        return halvard::checkRootDatabase(halvard::legacy::contextPath(), halvard::log::Family::engine) == 0
                   ? TOLM_OK
                   : TOLM_FAIL;
    });
}

HALVARD_API int URL_download(const char* url, unsigned char** data, unsigned int* size) {
    // The outputs are tested before anything else; when either is null, nothing is written.
    if (data == nullptr || size == nullptr) return TOLM_FAIL;
    *data = nullptr;
    *size = 0;
    // Because *data and *size are cleared first, a throw inside leaves them as null and 0. They
    // are filled whatever urlDownload returns, so a failing result may still hand back bytes.
    return halvard::guarded(TOLM_FAIL, [&] {
        halvard::net::FetchBuffer reply;
        const int result = halvard::net::urlDownload(url, &reply);
        *size = static_cast<unsigned int>(reply.size());
        *data = reply.release();
        return result;
    });
}

}  // extern "C"
