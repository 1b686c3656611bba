/*
 * Builds one certificate spec for time-stamping authorities, with critical digitalSignature and a
 * critical timeStamping extended key usage, and issues it either under a given issuer or as its
 * own root.
 */
#include "tsa_cert.h"

namespace testkit {

CertSpec tsaSpec(const std::string& commonName) {
    CertSpec spec;
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", commonName}};
    spec.keyUsage = kDigitalSignature;
    spec.keyUsageCritical = true;
    spec.extendedKeyUsage = {"timeStamping"};
    spec.extendedKeyUsageCritical = true;
    return spec;
}

Credential makeTsa(const Credential& issuer, const std::string& commonName) {
    return issuer.issue(tsaSpec(commonName));
}

Credential makeSelfSignedTsa(const std::string& commonName) { return makeRoot(tsaSpec(commonName)); }

}  // namespace testkit
