// One network fetch: what a caller of the gate asks for, the buffer the reply
// grows into, and the fetch behind the gate (HTTP(S) through libcurl, "ldap"
// URLs through the LDAP fetch).
#pragma once

#include <cstddef>
#include <string>

#include "halvard.h"
#include "net/transfer_limits.h"

namespace halvard::net {

// Results of the gate beyond TOLM_OK and TOLM_FAIL: the transfer completed
// but brought no data.
inline constexpr int kFetchNoData = 1;

// The eight transport texts, always in this order; NULL or "" is "not set".
struct Transport {
    const char* proxyHost = nullptr;
    const char* proxyPort = nullptr;
    const char* proxyUser = nullptr;
    const char* proxyPassword = nullptr;
    const char* socksHost = nullptr;
    const char* socksPort = nullptr;
    const char* socksUser = nullptr;
    const char* socksPassword = nullptr;
};

struct FetchRequest {
    const char* url = nullptr;
    const char* user = nullptr;  // server credentials, both or none
    const char* password = nullptr;
    Transport transport;
    const char* header = nullptr;         // the one extra header line
    const unsigned char* body = nullptr;  // given: POST, else GET
    size_t bodySize = 0;
    bool tunnel = false;           // POST through the proxy as CONNECT
    const char* caFile = nullptr;  // https only; the only trust when given
    // The same trust already read (PEM text, see ca_file.h), in place of
    // caFile, for callers that check the file's bytes before they trust them.
    const std::string* caPem = nullptr;
    // The older transfers: the proxy as one "host:port" text used unchanged
    // (in place of the transport's host and port; its user and password
    // still apply), and an HTTP error page taken as data.
    const char* proxyAddress = nullptr;
    bool failOnHttpError = true;
    // The row of the limits table; the two after it, when not 0, stand in
    // for the row's cap and floor window (tests narrow them).
    TransferKind kind = TransferKind::crl;
    size_t maxBytes = 0;
    long stallSeconds = 0;
};

// The limits this request runs under.
TransferLimits limitsOf(const FetchRequest& request);

inline bool isSet(const char* text) { return text != nullptr && *text != '\0'; }

// The reply, grown as data arrives, in malloc'd memory so that it can be
// handed out and released with BASE_free; or written to a file the caller
// owns, for replies too large to hold (data() and release() then give NULL,
// size() still counts, clear() empties the file).
class FetchBuffer {
public:
    FetchBuffer() = default;
    explicit FetchBuffer(int fileFd) : fd_(fileFd) {}
    FetchBuffer(const FetchBuffer&) = delete;
    FetchBuffer& operator=(const FetchBuffer&) = delete;
    // Leaves a caller's file as it is.
    ~FetchBuffer();

    // False when memory runs out (the buffer is then released).
    bool append(const void* bytes, size_t count);
    void clear();
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Hands the bytes over (NULL when empty); the caller frees them.
    unsigned char* release();

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    int fd_ = -1;
};

bool isLdapUrl(const char* url);

// The fetch behind the gate: TOLM_OK with the reply in *out (possibly
// empty), or TOLM_FAIL with *out empty.
int fetchUrl(const FetchRequest& request, FetchBuffer* out);
int httpFetch(const FetchRequest& request, FetchBuffer* out);
int ldapFetch(const FetchRequest& request, FetchBuffer* out);

}  // namespace halvard::net
