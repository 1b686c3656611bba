// CMS test kit: signing identities on SoftHSM2 tokens, and the independent
// readers that check what our signing exports write: `openssl cms -verify`
// for the signers, countersig_check.py for the counter-signatures (which
// `openssl cms -verify` never looks at). See README.md here.
//
// Failures to build a fixture throw std::runtime_error.
#pragma once

#include <string>

#include "pki_kit.h"
#include "run_program.h"
#include "card_store.h"
#include "softhsm.h"

namespace testkit::cms {

// A key pair made on the token (CKA_ID keyId, both halves) and a
// certificate for its public key issued by issuer with spec, stored on the
// token under the same CKA_ID. The credential holds the certificate and the
// public key only: the private key never leaves the token. With
// alwaysAuthenticate the key wants the PIN at every use.
Credential addCardIdentity(const pkcs11::CardStore& store, const pkcs11::Token& token, const std::string& keyId,
                           const Credential& issuer, const CertSpec& spec, int bits = 2048,
                           bool alwaysAuthenticate = false);

struct VerifyOptions {
    std::string caFile;       // PEM trust anchors (-CAfile); empty: -noverify
    bool cades = false;       // -cades: checks signingCertificateV2 too
    std::string contentFile;  // -out; empty: /dev/null
};

// openssl cms -verify -binary -inform DER (DER and BER alike).
ProgramResult opensslVerify(const std::string& envelopePath, const VerifyOptions& options);

// countersig_check.py on the envelope: exit 0 when every counter-signature
// at every depth verifies; its output lists them, one line each.
ProgramResult checkCounterSignatures(const std::string& envelopePath);

}  // namespace testkit::cms
