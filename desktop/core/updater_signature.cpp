// The updater's signature check: over the downloaded file, against the one
// built-in certificate.
#include "updater_signature.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>

#include "common/ossl.h"
#include "envelope_file.h"
#include "platform/posix/posix_file.h"
#include "update_anchor_pem.h"

namespace desktop {

namespace {

const char kManifestField[] = "Ostrova-Update-Version: ";
// The manifest line is a field and a version: never long.
constexpr size_t kMaxManifestLine = 4096;

bool splitManifest(const std::string& head, SignedUpdater* updater) {
    const size_t field = sizeof kManifestField - 1;
    const size_t end = head.find('\n');
    if (end == std::string::npos || head.compare(0, field, kManifestField) != 0) return false;
    std::string version = head.substr(field, end - field);
    if (!version.empty() && version.back() == '\r') version.pop_back();
    if (version.empty() || version.find_first_of(" \t") != std::string::npos) return false;
    updater->version = std::move(version);
    updater->programOffset += end + 1;
    updater->programLength -= end + 1;
    return true;
}

}  // namespace

bool VerifyUpdater(int fd, uint64_t size, SignedUpdater* updater) {
    using namespace halvard;
    *updater = SignedUpdater{};
    if (size == 0) return false;
    BioPtr anchorText(BIO_new_mem_buf(kUpdateAnchorPem, -1));
    if (!anchorText) return false;
    X509Ptr anchor(PEM_read_bio_X509(anchorText.get(), nullptr, nullptr, nullptr));
    if (!anchor) return false;
    X509StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_add_cert(store.get(), anchor.get()) != 1) return false;

    EnvelopeFile envelope;
    if (!ReadEnvelopeFile(fd, size, &envelope)) return false;
    // The content is read from the file through the digests, and thrown
    // away: what is kept is where it lies.
    BioPtr content = RangeBio(fd, envelope.contentOffset, envelope.contentLength);
    if (!content ||
        PKCS7_verify(envelope.detached.get(), nullptr, store.get(), content.get(), nullptr, PKCS7_BINARY) != 1) {
        ERR_clear_error();
        return false;
    }
    std::string head(static_cast<size_t>(std::min<uint64_t>(envelope.contentLength, kMaxManifestLine)), '\0');
    if (head.empty() ||
        platform::preadRetrying(fd, head.data(), head.size(), static_cast<off_t>(envelope.contentOffset)) !=
            static_cast<ssize_t>(head.size()))
        return false;
    SignedUpdater found;
    found.programOffset = envelope.contentOffset;
    found.programLength = envelope.contentLength;
    if (!splitManifest(head, &found)) return false;
    *updater = std::move(found);
    return true;
}

}  // namespace desktop
