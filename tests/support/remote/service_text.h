// The texts of the test service: its SOAP replies (with the faults that bend
// them), escaping and base64 through OpenSSL, independent of the library's
// own codec.
#pragma once

#include <set>
#include <string>

namespace testkit::remote::soap {

// The namespaces the replies use (the library ignores them when reading).
inline constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kServiceNamespace[] = "http://service.remotesign.ostrova/";

// The body of the GET that tests whether the service answers.
std::string getBody();
// A SOAP fault (sent with HTTP 500).
std::string fault(const std::string& reason);
// <S:Envelope><S:Body><ns2:response><return>inner</return>... bent by the
// reply faults in faults (no-body, no-response, no-return, bad-xml,
// entity-expansion, external-entity, oversized).
std::string reply(const std::string& response, const std::string& inner, const std::set<std::string>& faults);

std::string escape(const std::string& text);
std::string base64(const std::string& bytes);
// "" when the text is not base64.
std::string unbase64(const std::string& text);

}  // namespace testkit::remote::soap
