// One request to the remote-signing service: the start and root certificate
// checks, then a POST (or the GET of the service test) over https that trusts
// the installation's root certificate alone.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "remote/soap_reply.h"

namespace halvard::remote {

inline constexpr char kSoapHeader[] = "Content-type: text/xml;charset=\"utf-8\"";

// POSTs length bytes of message to url and parses the reply. None when the
// library is not started, the root certificate check fails, the URL is not
// https, the transfer fails or brings nothing, or the reply does not parse.
// The log shows both texts with their secret elements masked, and also those
// named in maskedReply (replies whose result is itself a secret).
XmlDocPtr sendRequest(const char* message, const char* url, size_t length,
                      std::initializer_list<const char*> maskedReply = {});

// WS_TestUrl: 1 when a GET of url brought a non-empty body, else 0.
int testServiceUrl(const char* url);

}  // namespace halvard::remote
