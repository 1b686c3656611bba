// The older verification family: its own settings (copies; NULL clears any of
// them), the root database check, the older download, and the getters that
// answer one question about one signer of a DER envelope.
#include "core/guarded.h"
#include "core/legacy_settings.h"
#include "db/root_envelope.h"
#include "halvard.h"
#include "log/log.h"
#include "net/fetch.h"
#include "net/legacy_download.h"
#include "verify/legacy_checks.h"
#include "verify/legacy_getters.h"

extern "C" {

// Each setter hands its text to the matching halvard::legacy setter inside guarded; the lambda's 0
// exists only because guarded needs a value, and nothing reaches the caller.
HALVARD_API void ENGINE_setContext(const char* path) {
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

// Checks the root database at legacy::contextPath(), the path that ENGINE_setContext hands to
// setContextPath, so a caller's own file is checked only after that call; checkRootDatabase
// answering 0 becomes TOLM_OK, anything else TOLM_FAIL, and its records go to the engine log
// family.
HALVARD_API int ENGINE_CheckContex(void) {
    return halvard::guarded(TOLM_FAIL, [] {
        return halvard::checkRootDatabase(halvard::legacy::contextPath(), halvard::log::Family::engine) == 0
                   ? TOLM_OK
                   : TOLM_FAIL;
    });
}

// Missing out-parameters fail before anything else; both are then cleared before the download
// starts, so a caller sees NULL and 0 when no reply is handed over.
HALVARD_API int URL_download(const char* url, unsigned char** data, unsigned int* size) {
    if (data == nullptr || size == nullptr) return TOLM_FAIL;
    *data = nullptr;
    *size = 0;
    return halvard::guarded(TOLM_FAIL, [&] {
        halvard::net::FetchBuffer reply;
        // The reply's size is read before release() passes its buffer on, and urlDownload's own
        // code is returned even when it reports failure, together with whatever the reply held.
        const int result = halvard::net::urlDownload(url, &reply);
        *size = static_cast<unsigned int>(reply.size());
        *data = reply.release();
        return result;
    });
}

// A string literal with static storage, so callers must not free it.
HALVARD_API const char* getLibraryVersion(void) { return "Engine 1.00 BETA1"; }

// Answers 0 when exportContent succeeds and 1 otherwise, the reverse of a boolean.
HALVARD_API int PKCS7_export_data(const char* inPath, const char* outPath) {
    return halvard::guarded(1, [&] { return halvard::legacy::exportContent(inPath, outPath) ? 0 : 1; });
}

// Opening the envelope is the whole check: 0 when it loads, 1 when not.
HALVARD_API int PKCS7_checkFormat(const char* path) {
    return halvard::guarded(1, [&] { return halvard::legacy::SignerEnvelope(path).loaded() ? 0 : 1; });
}

HALVARD_API int PKCS7_type(const char* path) {
    return halvard::guarded(-1, [&] { return halvard::legacy::SignerEnvelope(path).contentType(); });
}

// One envelope is opened; the debug record is written only when it loaded, but signerCount() is
// returned either way.
HALVARD_API int PKCS7_getSignerNum(const char* path) {
    return halvard::guarded(0, [&] {
        const halvard::legacy::SignerEnvelope envelope(path);
        if (envelope.loaded()) halvard::log::engineDebug("PKCS7_getSignerNum():Caricato PKCS7..");
        return envelope.signerCount();
    });
}

// release() passes the text's ownership to the caller; a NULL answer means no text.
HALVARD_API char* PKCS7_getSignerName(const char* path, int index) {
    return halvard::guarded(nullptr, [&] { return halvard::legacy::signerName(path, index).release(); });
}

HALVARD_API char* PKCS7_getSignerTime(const char* path, int index) {
    return halvard::guarded(nullptr, [&] { return halvard::legacy::signingTime(path, index).release(); });
}

// Unlike the other getters, the value given to guarded here is kLegacyNoBinaryEnvelope rather than
// -1.
HALVARD_API int PKCS7_getSignVerify(const char* path, int index) {
    return halvard::guarded(halvard::legacy::kLegacyNoBinaryEnvelope,
                            [&] { return halvard::legacy::signatureStatus(path, index); });
}

HALVARD_API int PKCS7_X509_verify(const char* path, int index) {
    return halvard::guarded(-1, [&] { return halvard::legacy::signerCertificateCheck(path, index); });
}

HALVARD_API int PKCS7_X509_ocsp(const char* path, int index) {
    return halvard::guarded(-1, [&] { return halvard::legacy::signerOcspStatus(path, index); });
}

// downloadFlag goes unchanged to signerCrlStatus.
HALVARD_API int PKCS7_X509_crl(const char* path, int index, int downloadFlag) {
    return halvard::guarded(-1, [&] { return halvard::legacy::signerCrlStatus(path, index, downloadFlag); });
}

HALVARD_API char* PKCS7_X509_endDate(const char* path, int index) {
    return halvard::guarded(nullptr, [&] { return halvard::legacy::signerEndDate(path, index).release(); });
}

}  // extern "C"
