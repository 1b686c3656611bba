// Tolm_VerifyDocument's core: load the envelope once, extract and digest its
// content in one pass, flatten the signers, check each record.
#include "verify/verify_document.h"

#include <openssl/err.h>

#include <cstring>
#include <ctime>

#include "envelope/content_extract.h"
#include "envelope/envelope_loader.h"
#include "net/current_time.h"
#include "verify/signer_checks.h"
#include "envelope/signer_walk.h"

namespace halvard::verify {
namespace {

struct VerificationDate {
    int64_t seconds;
    int source;  // NtpOk
};

// The caller's date when positive, else the network time when positive,
// else the local clock.
VerificationDate verificationDate(int64_t requested) {
    if (requested > 0) return {requested, TOLM_DATE_CALLER};
    const int64_t network = net::currentTime();
    if (network > 0) return {network, TOLM_DATE_NETWORK_TIME};
    return {static_cast<int64_t>(time(nullptr)), TOLM_DATE_LOCAL_CLOCK};
}

}  // namespace

int verifyDocument(const VerifyRequest& request) {
    if (request.records == nullptr || request.capacity <= 0) return 0;
    memset(request.records, 0, static_cast<size_t>(request.capacity) * sizeof(TOLM_SIGNER));

    envelope::FileIdentity identity;
    envelope::LoadedEnvelope envelope = envelope::loadEnvelope(request.envelopePath, &identity);
    if (!envelope) return TOLM_FAIL;

    // Opened before the content file, so that an envelope whose content
    // cannot be read leaves the caller's file alone.
    BioPtr content = envelope.contentStream();
    if (!content) return TOLM_FAIL;
    bool sameFile = false;
    UniqueFd out = envelope::openContentFile(request.contentPath, identity, &sameFile);
    if (sameFile) return TOLM_FAIL;
    bool written = false;
    const bool extracted = envelope::extractContent(content.get(), out.get(), &written);
    // Neither a failing read nor a failing write leaves part of a content
    // behind; a write failure is then like a file that cannot be opened: no
    // error, the checks go on.
    if (out.valid() && (!extracted || !written)) envelope::discardContentFile(request.contentPath, out.get());
    if (!extracted) return TOLM_FAIL;
    out.reset();

    const VerificationDate date = verificationDate(request.date);
    envelope::SignerWalk walk;
    const int count =
        envelope::flattenSigners(envelope::topLevelSigners(envelope), request.records, request.capacity, &walk);
    for (int i = 0; i < count; ++i) {
        const envelope::SignerWalk::Entry& entry = walk.entries[static_cast<size_t>(i)];
        const envelope::SignerRef parent =
            entry.parent >= 0 ? walk.entries[static_cast<size_t>(entry.parent)].info : envelope::SignerRef();
        TOLM_SIGNER* record = &request.records[i];
        verifySignerRecord(envelope, parent, record, entry.info, content.get(), request.transport, date.seconds);
        record->SignerCert.NtpOk = date.source;
    }
    ERR_clear_error();
    return count;
}

}  // namespace halvard::verify
