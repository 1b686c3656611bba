// The SOAP 1.1 requests of the remote-signing service, built as the service
// expects them byte for byte: the XML declaration, then the envelope without
// any white space between elements. Every caller text is escaped as XML
// character data. The texts carry the account password: they are wiped when
// they go away.
#pragma once

#include <string>

namespace halvard::remote {

// The namespace the operation element binds to ns2.
inline constexpr char kServiceNamespace[] = "http://service.remotesign.ostrova/";
inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
// The kind of one-time-password device when the caller names none.
inline constexpr char kDefaultOtpType[] = "IK1";

// The account as the messages name it; NULL texts are sent empty (OTP type:
// kDefaultOtpType).
struct Identity {
    const char* user = nullptr;
    const char* password = nullptr;
    const char* otp = nullptr;
    const char* otpType = nullptr;
};

class SoapMessage {
public:
    explicit SoapMessage(size_t reserve);
    ~SoapMessage();
    SoapMessage(SoapMessage&& other) noexcept;
    SoapMessage(const SoapMessage&) = delete;
    SoapMessage& operator=(const SoapMessage&) = delete;
    SoapMessage& operator=(SoapMessage&&) = delete;

    const std::string& text() const { return text_; }

    // Building blocks, used by the builders below.
    void raw(const char* markup) { text_.append(markup); }
    void escaped(const char* text);
    void element(const char* name, const char* text);

private:
    std::string text_;
};

// certlistop: the identity with an empty otpPwd.
SoapMessage certlistopMessage(const Identity& identity);
// signop, or signop2 when session is given.
SoapMessage signopMessage(const Identity& identity, const char* certId, const char* dataToSign, const char* session);
SoapMessage createSessionMessage(const char* user, const char* password);
SoapMessage closeSessionMessage(const char* user, const char* password, const char* session);

}  // namespace halvard::remote
