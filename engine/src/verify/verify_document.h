// Verification of a signed envelope into the caller's TOLM_SIGNER records.
#pragma once

#include <cstdint>

#include "halvard.h"
#include "net/fetch.h"

namespace halvard::verify {

struct VerifyRequest {
    const char* envelopePath = nullptr;
    const char* contentPath = nullptr;
    net::Transport transport;
    int capacity = 0;
    int64_t date = 0;  // seconds since 1970 UTC; 0 or less: now
    TOLM_SIGNER* records = nullptr;
};

// Writes the content to contentPath and fills one record per signer and
// counter-signer. The record count (0 with nothing written for capacity 0 or
// less or no records), or TOLM_FAIL when the envelope cannot be read, its
// content cannot be extracted, or the content path names the envelope file.
int verifyDocument(const VerifyRequest& request);

}  // namespace halvard::verify
