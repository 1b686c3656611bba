// The updater's signature check: over the downloaded file (or, for a small
// BER one, its bytes in memory), against the one built-in certificate.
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

// The length of the manifest line that head opens with, its version in
// *version; 0 when there is none.
size_t manifestLength(const std::string& head, std::string* version) {
    const size_t field = sizeof kManifestField - 1;
    const size_t end = head.find('\n');
    if (end == std::string::npos || head.compare(0, field, kManifestField) != 0) return 0;
    std::string found = head.substr(field, end - field);
    if (!found.empty() && found.back() == '\r') found.pop_back();
    if (found.empty() || found.find_first_of(" \t") != std::string::npos) return 0;
    *version = std::move(found);
    return end + 1;
}

// A small envelope of another form than the file reader's, checked in memory
// as every download was before that reader.
bool verifyWhole(int fd, uint64_t size, X509_STORE* store, SignedUpdater* updater) {
    using namespace halvard;
    PKCS7Ptr signedData = ReadSmallEnvelope(fd, size);
    if (!signedData || !PKCS7_type_is_signed(signedData.get()) || PKCS7_get_detached(signedData.get())) return false;
    // PKCS7_verify writes the content before its verdict: kept in memory and
    // handed out only after success.
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out) return false;
    if (PKCS7_verify(signedData.get(), nullptr, store, nullptr, out.get(), PKCS7_BINARY) != 1) {
        ERR_clear_error();
        return false;
    }
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(out.get(), &bytes);
    if (length <= 0) return false;
    const std::string content(bytes, static_cast<size_t>(length));
    SignedUpdater found;
    const size_t manifest = manifestLength(content, &found.version);
    if (manifest == 0) return false;
    found.program = content.substr(manifest);
    *updater = std::move(found);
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
    if (!ReadEnvelopeFile(fd, size, &envelope)) return verifyWhole(fd, size, store.get(), updater);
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
    const size_t manifest = manifestLength(head, &found.version);
    if (manifest == 0) return false;
    found.inFile = true;
    found.programOffset = envelope.contentOffset + manifest;
    found.programLength = envelope.contentLength - manifest;
    *updater = std::move(found);
    return true;
}

}  // namespace desktop
