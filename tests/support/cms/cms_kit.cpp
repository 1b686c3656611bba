/*
 * Builds signing identities on tokens and runs outside checkers on envelopes. addCardIdentity
 * makes the key pair on the token, reads the public half back as DER through pkcs11-tool, has the
 * issuer certify it and stores the certificate beside the key. The other two functions only
 * assemble command lines for runProgram.
 */
#include "cms_kit.h"

#include <openssl/x509.h>

#include <cstdio>
#include <stdexcept>

#include "temp_dir.h"

namespace testkit::cms {

Credential addCardIdentity(const pkcs11::CardStore& store, const pkcs11::Token& token, const std::string& keyId,
                           const Credential& issuer, const CertSpec& spec, int bits, bool alwaysAuthenticate) {
    store.generateRsaKey(token, keyId, "firma", bits, alwaysAuthenticate);
    const TempDir scratch;
    const std::string file = scratch.file("public.der");
    store.pkcs11Tool(token, {"--read-object", "--type", "pubkey", "--id", pkcs11::hexText(keyId), "-o", file});
    const std::string der = readFile(file);
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_PUBKEY parses the DER SubjectPublicKeyInfo; an unreadable key throws before any
    // certificate is issued or imported.
    halvard::PKeyPtr publicKey(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    if (!publicKey) throw std::runtime_error("cannot read the token's public key");
    Credential identity = issuer.issue(spec, std::move(publicKey));
    // Stored under the same CKA_ID and label as the key pair, so the certificate and the key can
    // be matched on the token.
    store.importCertificate(token, keyId, "firma", identity.certDer());
    return identity;
}

ProgramResult opensslVerify(const std::string& envelopePath, const VerifyOptions& options) {
    std::vector<std::string> argv = {
        "openssl", "cms", "-verify",    "-binary", "-inform",
        "DER",     "-in", envelopePath, "-out",    options.contentFile.empty() ? "/dev/null" : options.contentFile};
    if (options.caFile.empty()) {
        // Without trust anchors, openssl checks the signatures but not the signer's certificate
        // chain.
        argv.push_back("-noverify");
    } else {
        argv.push_back("-CAfile");
        argv.push_back(options.caFile);
    }
    if (options.cades) argv.push_back("-cades");
    return runProgram(argv);
}

ProgramResult checkCounterSignatures(const std::string& envelopePath) {
    return runProgram({OSTROVA_PYTHON3, OSTROVA_COUNTERSIG_CHECK, envelopePath});
}

}  // namespace testkit::cms
