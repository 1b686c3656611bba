// The updater's signature check: in memory, against the one built-in
// certificate. The desktop's only direct use of the crypto library.
#include "updater_signature.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "common/ossl.h"
#include "update_anchor_pem.h"

namespace desktop {

namespace {

const char kManifestField[] = "Ostrova-Update-Version: ";

bool splitManifest(const std::string& content, SignedUpdater* updater) {
    const size_t field = sizeof kManifestField - 1;
    const size_t end = content.find('\n');
    if (end == std::string::npos || content.compare(0, field, kManifestField) != 0) return false;
    std::string version = content.substr(field, end - field);
    if (!version.empty() && version.back() == '\r') version.pop_back();
    if (version.empty() || version.find_first_of(" \t") != std::string::npos) return false;
    updater->version = std::move(version);
    updater->program = content.substr(end + 1);
    return true;
}

}  // namespace

bool VerifyUpdater(const std::string& envelope, SignedUpdater* updater) {
    using namespace halvard;
    *updater = SignedUpdater{};
    if (envelope.empty()) return false;
    BioPtr anchorText(BIO_new_mem_buf(kUpdateAnchorPem, -1));
    if (!anchorText) return false;
    X509Ptr anchor(PEM_read_bio_X509(anchorText.get(), nullptr, nullptr, nullptr));
    if (!anchor) return false;
    X509StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_add_cert(store.get(), anchor.get()) != 1) return false;

    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(envelope.data());
    PKCS7Ptr signedData(d2i_PKCS7(nullptr, &cursor, static_cast<long>(envelope.size())));
    if (!signedData || !PKCS7_type_is_signed(signedData.get()) || PKCS7_get_detached(signedData.get())) return false;
    // PKCS7_verify writes the content before its verdict: kept in memory and
    // handed out only after success.
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) return false;
    if (PKCS7_verify(signedData.get(), nullptr, store.get(), nullptr, out.get(), PKCS7_BINARY) != 1) {
        ERR_clear_error();
        return false;
    }
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(out.get(), &bytes);
    if (size <= 0) return false;
    return splitManifest(std::string(bytes, static_cast<size_t>(size)), updater);
}

}  // namespace desktop
