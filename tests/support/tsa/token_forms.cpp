/*
 * Makes time-stamp tokens in chosen forms by writing the real token and the authority's
 * certificate and key into a temporary folder, running the token-forms Python script with flags
 * taken from a TokenForm, and reading its two output files back. It also builds a good OCSP
 * response through an OpenSSL OCSP request handed to the revocation kit, wraps DER in PKCS7 PEM
 * armour, and turns the script's "read" output into a key-to-value map. Each call's folder is gone
 * once the call returns.
 */
#include "token_forms.h"

#include <openssl/evp.h>
#include <openssl/ocsp.h>

#include <sstream>
#include <stdexcept>

#include "common/ossl.h"
#include "revocation.h"
#include "run_program.h"
#include "temp_dir.h"

namespace testkit::tsa {
namespace {

// none falls through to the return after the switch, so it and any value outside the enum give
// "none".
const char* essName(Ess ess) {
    switch (ess) {
        case Ess::v1:
            return "v1";
        case Ess::v2:
            return "v2";
        case Ess::v2Sha512:
            return "v2-sha512";
        case Ess::none:
            break;
    }
    return "none";
}

const char* issuerSerialName(EssIssuerSerial which) {
    switch (which) {
        case EssIssuerSerial::right:
            return "right";
        case EssIssuerSerial::wrong:
            return "wrong";
        case EssIssuerSerial::absent:
            break;
    }
    return "absent";
}

}  // namespace

MadeToken makeToken(const std::string& real, const Credential& authority, const TokenForm& form) {
    const TempDir dir;
    writeFile(dir.file("real.der"), real);
    authority.writeCertPem(dir.file("signer.pem"));
    authority.writeKeyPem(dir.file("signer-key.pem"));
    std::vector<std::string> argv = {OSTROVA_PYTHON3,
                                     OSTROVA_TOKEN_FORMS,
                                     "make",
                                     "--token",
                                     dir.file("real.der"),
                                     "--key",
                                     dir.file("signer-key.pem"),
                                     "--signer",
                                     dir.file("signer.pem"),
                                     "--ess",
                                     essName(form.ess),
                                     "--ess-issuer-serial",
                                     issuerSerialName(form.essIssuerSerial),
                                     "--out",
                                     dir.file("token.der"),
                                     "--response",
                                     dir.file("response.der")};
    // An empty set means the authority's certificate alone; the order given is kept as cert0.pem,
    // cert1.pem and so on.
    std::vector<const Credential*> set = form.certificates;
    if (set.empty()) set.push_back(&authority);
    for (size_t i = 0; i < set.size(); ++i) {
        const std::string path = dir.file("cert" + std::to_string(i) + ".pem");
        set[i]->writeCertPem(path);
        argv.insert(argv.end(), {"--cert", path});
    }
    if (form.attributeCertificate) argv.push_back("--attr-cert");
    if (form.otherCertificate) argv.push_back("--other-cert");
    if (!form.ocspResponse.empty()) {
        writeFile(dir.file("ocsp.der"), form.ocspResponse);
        argv.insert(argv.end(), {"--ocsp", dir.file("ocsp.der")});
    }
    if (form.subjectKeyId) argv.insert(argv.end(), {"--sid", "skid"});
    if (form.essNames != nullptr) {
        form.essNames->writeCertPem(dir.file("ess.pem"));
        argv.insert(argv.end(), {"--ess-cert", dir.file("ess.pem")});
    }
    // Version 0 passes no flag, leaving the choice to the script.
    if (form.version != 0) argv.insert(argv.end(), {"--version", std::to_string(form.version)});
    // A failing script throws, so the output files are read only after a successful run.
    runProgramOrThrow(argv);
    return MadeToken{readFile(dir.file("token.der")), readFile(dir.file("response.der"))};
}

std::string goodOcspResponse(const Credential& cert, const Credential& issuer) {
    halvard::OcspRequestPtr request(OCSP_REQUEST_new());
    // On success add0 hands the id to the request, which frees it; on any failure the id is freed
    // here, and OCSP_CERTID_free accepts null.
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert.cert(), issuer.cert());
    if (!request || id == nullptr || OCSP_request_add0_id(request.get(), id) == nullptr) {
        OCSP_CERTID_free(id);
        throw std::runtime_error("cannot build the OCSP request");
    }
    unsigned char* der = nullptr;
    // With der null, i2d allocates the buffer, which is freed after its bytes are copied.
    const int length = i2d_OCSP_REQUEST(request.get(), &der);
    if (length <= 0) throw std::runtime_error("cannot encode the OCSP request");
    const std::string requestDer(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    OcspReplySpec spec;
    spec.echoNonce = false;  // the request carries none
    return makeOcspResponseDer(requestDer, issuer, spec);
}

std::string base64Text(const std::string& bytes) {
    std::string text;
    // 48 bytes make one 64-column line.
    for (size_t at = 0; at < bytes.size(); at += 48) {
        const std::string chunk = bytes.substr(at, 48);
        // 48 bytes encode to 64 characters and EVP_EncodeBlock adds a NUL, hence 65; its return
        // gives the real length, so a 50-byte input gives a 64-character line and a 4-character
        // line ending in one '='.
        std::string line(64 + 1, '\0');
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(line.data()),
                            reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int>(chunk.size()));
        line.resize(static_cast<size_t>(n));
        text += line + "\n";
    }
    return text;
}

std::string pemToken(const std::string& der) {
    return "-----BEGIN PKCS7-----\n" + base64Text(der) + "-----END PKCS7-----\n";
}

TokenReading::TokenReading(const std::string& path) {
    std::istringstream lines(runProgramOrThrow({OSTROVA_PYTHON3, OSTROVA_TOKEN_FORMS, "read", path}));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        // The split is at the first '=', so values may hold '='; lines without one are skipped,
        // and a repeated key keeps its last value.
        if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

std::string TokenReading::operator[](const std::string& key) const {
    const auto found = values_.find(key);
    return found != values_.end() ? found->second : std::string();
}

}  // namespace testkit::tsa
