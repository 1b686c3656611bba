// The binding of a time-stamp token to its authority's certificate: the
// signed signingCertificate (ESSCertID, SHA-1) and signingCertificateV2
// (ESSCertIDv2, its own hash) attributes name the certificate that signs,
// so that a token cannot be passed off under another certificate of the
// same key or name.
#pragma once

#include <openssl/x509.h>

#include "envelope/signer_ref.h"

namespace halvard::timemark {

// True when every one of the two attributes the signer carries names cert
// by its first certificate identifier: the certificate's hash and, when the
// identifier holds one, its issuer and serial number. True too when the
// signer carries neither (the signature alone decides then).
bool essBindingHolds(envelope::SignerRef signer, X509* cert);

}  // namespace halvard::timemark
