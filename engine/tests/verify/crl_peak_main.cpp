// ostrova_crl_peak: one CRL check of the library, for the benchmark's peak
// memory of a very large CRL (bench/hostile_peaks.sh). It makes a
// certificate under the given issuer whose distribution point is URL and
// whose serial number is SERIAL, with the user folder USER (its CRL cache
// is USER/.Ostrova/crl.db), and checks it: downloaded, stored and judged,
// or with "cache" only the cached CRL. The cache is keyed by the URL, whose
// port changes from run to run: a download keeps its URL in USER/crl.url,
// and a look in the cache takes it from there. Prints the status and the
// seconds.
//
//   ostrova_crl_peak ISSUER.pem ISSUER.key URL SERIAL USER [cache]
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/ossl.h"
#include "core/engine_state.h"
#include "core/installation_layout.h"
#include "verify/revocation.h"

namespace {

halvard::X509Ptr leafWith(X509* issuer, EVP_PKEY* issuerKey, const char* url, const char* serialHex) {
    halvard::X509Ptr cert(X509_new());
    BIGNUM* serial = nullptr;
    if (!cert || BN_hex2bn(&serial, serialHex) == 0) return nullptr;
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
    BN_free(serial);
    X509_set_version(cert.get(), 2);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("CRL peak"), -1, -1, 0);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), issuerKey);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert.get(), nullptr, nullptr, 0);
    const std::string points = std::string("URI:") + url;
    halvard::X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, NID_crl_distribution_points, points.c_str()));
    if (!ext || X509_add_ext(cert.get(), ext.get(), -1) != 1) return nullptr;
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && strcmp(argv[6], "cache") == 0)) {
        fprintf(stderr, "usage: %s ISSUER.pem ISSUER.key URL SERIAL USER [cache]\n", argv[0]);
        return 2;
    }
    halvard::FilePtr certFile(fopen(argv[1], "r"));
    halvard::FilePtr keyFile(fopen(argv[2], "r"));
    if (!certFile || !keyFile) return 2;
    halvard::X509Ptr issuer(PEM_read_X509(certFile.get(), nullptr, nullptr, nullptr));
    halvard::PKeyPtr key(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
    if (!issuer || !key) return 2;
    const bool cacheOnly = argc == 7;
    const std::string urlFile = std::string(argv[5]) + "/crl.url";
    std::string url = argv[3];
    if (cacheOnly) {
        halvard::FilePtr in(fopen(urlFile.c_str(), "r"));
        char line[1024] = "";
        if (!in || fgets(line, sizeof line, in.get()) == nullptr) return 2;
        url = line;
    } else {
        halvard::FilePtr out(fopen(urlFile.c_str(), "w"));
        if (!out || fputs(url.c_str(), out.get()) < 0) return 2;
    }
    halvard::X509Ptr cert = leafWith(issuer.get(), key.get(), url.c_str(), argv[4]);
    if (!cert) return 2;
    halvard::engine::state().databaseLayout = halvard::engine::installationLayoutOf("/nonexistent", argv[5]);

    const auto source = cacheOnly ? halvard::verify::CrlSource::cache : halvard::verify::CrlSource::download;
    const auto start = std::chrono::steady_clock::now();
    const int status = halvard::verify::crlStatus(cert.get(), issuer.get(), {}, source, time(nullptr));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("status %d seconds %.1f\n", status, took.count());
    return 0;
}
