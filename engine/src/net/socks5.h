// SOCKS5 connector (RFC 1928, with the user name and password method of
// RFC 1929) for the LDAP fetch: a TCP connection to a destination through the
// configured SOCKS5 proxy, handed to the LDAP client once the proxy has
// connected it.
#pragma once

#include "common/unique_fd.h"
#include "net/fetch.h"

namespace halvard::net {

inline constexpr int kSocksDefaultPort = 1080;
// How long the proxy may take to accept the connection, and to send each of
// its replies once asked.
inline constexpr int kSocksConnectTimeoutMs = 3000;
inline constexpr int kSocksReplyTimeoutMs = 3000;

// Connects to destHost:destPort through the SOCKS5 proxy of the transport
// settings (socksHost, socksPort, 1080 when not set; user name and password
// when a user is set). The connected socket, or an invalid one on any failure
// (the reasons go to standard error).
UniqueFd socksldap(const Transport& transport, const char* destHost, int destPort);

}  // namespace halvard::net
