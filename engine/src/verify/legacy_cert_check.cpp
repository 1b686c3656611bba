// The older certificate check and the root the older revocation checks run
// against.
#include <openssl/err.h>

#include "cert/cert_record.h"
#include "db/root_lookup.h"
#include "log/log.h"
#include "verify/legacy_checks.h"

namespace halvard::legacy {
namespace {

bool signedBy(X509* cert, X509* root) {
    EVP_PKEY* key = X509_get0_pubkey(root);
    const bool ok = key != nullptr && X509_verify(cert, key) == 1;
    ERR_clear_error();
    return ok;
}

}  // namespace

X509Ptr checkedRootOf(X509* cert) {
    X509Ptr root = rootOfCertificate(cert);
    // A certificate that copies a root's key id and name, with another key,
    // must not choose the hosts called nor replace that root's cached CRL.
    if (!root || !signedBy(cert, root.get())) return nullptr;
    return root;
}

int certificateCheck(X509* cert) {
    if (cert == nullptr) return kLegacyError;
    X509Ptr root = rootOfCertificate(cert);
    if (!root) {
        log::engineDebug("_X509_verify():Root non valida");
        return kLegacyNoRoot;
    }
    if (!signedBy(cert, root.get())) {
        log::engineDebug("_X509_verify():Certificato non valido");
        return kLegacyNotSignedByRoot;
    }
    log::engineDebug("_X509_verify():Controllo la validita della data");
    const int end = X509_cmp_time(X509_get0_notAfter(cert), nullptr);
    if (end == 0) {
        ERR_clear_error();
        log::engineError("_X509_verify():X509 is Ivalid End Time");
        return kLegacyError;
    }
    if (end < 0) {
        log::engineDebug("_X509_verify():X509 has expired");
        return kLegacyCertExpired;
    }
    if (cert::isNonRepudiationOnly(cert) == 1) {
        log::engineDebug("_X509_verify():Certificato valido");
        return kLegacyOk;
    }
    log::engineDebug("_X509_verify():non \xC3\xA8 un certificato valido per la sottoscrizione");
    return kLegacyNotForSigning;
}

}  // namespace halvard::legacy
