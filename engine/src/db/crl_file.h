// A CRL on its way through the library, never whole in memory: a CRL may be
// hundreds of megabytes, so it is downloaded into a private file, read from
// there in pieces, judged and cached from there. The file has no name (it
// lies in the folder of the CRL cache, else TMPDIR), so no path of a
// transfer, a failure or a sudden end of the process leaves it behind.
//
// What the library needs of a CRL in memory is small: every field but the
// revoked list, and the one entry of the certificate checked. The reader
// keeps exactly that as an "outline" CRL that OpenSSL decodes, and walks the
// list entry by entry (each decoded, so a malformed entry still refuses the
// CRL as a whole parse would). The signature is checked over the file.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "common/ossl.h"

namespace halvard {

class CrlFile {
public:
    CrlFile() = default;
    ~CrlFile();
    CrlFile(CrlFile&& other) noexcept;
    CrlFile& operator=(CrlFile&& other) noexcept;
    CrlFile(const CrlFile&) = delete;
    CrlFile& operator=(const CrlFile&) = delete;

    // A new, empty, unnamed file readable and writable by this user only;
    // made() is false when none could be made.
    static CrlFile make();
    bool made() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The file's size now; 0 when it cannot be read.
    uint64_t size() const;

private:
    int fd_ = -1;
};

// A CRL read from a file.
struct CrlOnDisk {
    CrlFile der;  // the CRL's DER from offset 0 (trailing bytes may follow)
    uint64_t derSize = 0;
    uint64_t tbsOffset = 0;  // the signed part
    uint64_t tbsSize = 0;
    X509CrlPtr outline;          // all but the revoked list, which holds at most the entry sought
    int position = -1;           // that entry's place in the list, -1 when not listed
    bool sameAlgorithm = false;  // the signed algorithm is the one the signature names
};

enum class CrlForm { pem, der };

// What was received from a distribution point: PEM when the begin marker of
// a CRL occurs before the first end marker, wherever they lie (the first
// block that begins a line is read), else DER from the first byte. *form
// tells which was tried. serial (may be NULL) names the entry to keep.
// None when the bytes are no CRL.
std::optional<CrlOnDisk> readReceivedCrl(CrlFile received, const ASN1_INTEGER* serial, CrlForm* form);

// DER from the first byte (trailing bytes ignored).
std::optional<CrlOnDisk> readDerCrl(CrlFile der, const ASN1_INTEGER* serial);

// A cache row's text: one PEM block from the first byte, its DER exactly a
// CRL with nothing after it. None otherwise.
std::optional<CrlOnDisk> readStoredCrl(CrlFile pem, const ASN1_INTEGER* serial);

// The DER the outline was read from, re-read whole: for callers that need
// the full CRL object (tests, the older in-memory readers). None when it is
// larger than cap or unreadable.
X509CrlPtr wholeCrl(const CrlOnDisk& crl, uint64_t cap);

// The length of the PEM text writePem produces, as PEM_write_bio writes it.
uint64_t pemSizeOf(uint64_t derSize);
// The CRL's PEM text handed to sink in pieces; false when a read or the
// sink fails.
bool writePem(const CrlOnDisk& crl, const std::function<bool(const char*, size_t)>& sink);

// The signature over the signed part under key with the algorithm the CRL
// names, as X509_CRL_verify answers: 1 it matches, 0 it does not, -1 it
// could not be checked.
int verifyCrlSignature(const CrlOnDisk& crl, EVP_PKEY* key);

}  // namespace halvard
