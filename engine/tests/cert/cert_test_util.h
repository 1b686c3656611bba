// Shared helpers of the certificate record tests.
#pragma once

#include <string>

#include "cert/cert_record.h"
#include "pki_kit.h"

namespace certtest {

// A root and a signing CA made once for the whole test program.
const testkit::Credential& testRoot();
const testkit::Credential& testCa();

inline TOLM_CERT recordOf(X509* cert) {
    TOLM_CERT record;
    memset(&record, 0x5A, sizeof record);  // fillCertRecord must clear it all
    halvard::cert::fillCertRecord(&record, cert);
    return record;
}

inline TOLM_CERT recordOf(const testkit::CertSpec& spec) {
    testkit::Credential cert = testCa().issue(spec);
    return recordOf(cert.cert());
}

// A bare end-entity spec: one CN, nothing else.
inline testkit::CertSpec plainSpec(const std::string& cn = "Plain") {
    testkit::CertSpec spec;
    spec.subject = {{"CN", cn}};
    return spec;
}

}  // namespace certtest
