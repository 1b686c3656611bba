// The request texts. The buffer is reserved for the worst case of escaping up
// front, so it never moves while a password is in it and one wipe at the end
// covers every byte that held it.
#include "remote/soap_message.h"

#include <openssl/crypto.h>

#include <cstring>
#include <initializer_list>

namespace halvard::remote {

namespace {

// Markup around the texts, with room to spare.
constexpr size_t kMarkupBytes = 1024;
// The longest escape ("&amp;", "&#13;") of one byte.
constexpr size_t kLongestEscape = 5;

// Worst case: every caller byte becomes a five-character escape, plus fixed room for the markup.
// For example, user "bob" and an 8-character password give 1024 + 15 + 40 = 1079 bytes. NULL texts
// add nothing, since escaped writes nothing for them.
size_t reserveFor(std::initializer_list<const char*> texts) {
    size_t total = kMarkupBytes;
    for (const char* text : texts)
        if (text != nullptr) total += kLongestEscape * strlen(text);
    return total;
}

// The namespace constants and the operation name go in raw and unescaped. Only caller texts pass
// through escaped.
void openEnvelope(SoapMessage& m, const char* operation) {
    m.raw("<?xml version=\"1.0\" ?><S:Envelope xmlns:S=\"");
    m.raw(kSoapEnvelopeNamespace);
    m.raw("\"><S:Body><ns2:");
    m.raw(operation);
    m.raw(" xmlns:ns2=\"");
    m.raw(kServiceNamespace);
    m.raw("\">");
}

void closeEnvelope(SoapMessage& m, const char* operation) {
    m.raw("</ns2:");
    m.raw(operation);
    m.raw("></S:Body></S:Envelope>");
}

// identity { otpPwd, typeHSM, [typeOtpAuth,] user, userPWD }
void identity(SoapMessage& m, const char* otp, const char* otpType, bool withOtpType, const char* user,
              const char* password) {
    // TypeHSM is always cosign. TypeOtpAuth is written only when withOtpType is set, and a NULL
    // type falls back to kDefaultOtpType.
    m.raw("<identity>");
    m.element("otpPwd", otp);
    m.element("typeHSM", "cosign");
    if (withOtpType) m.element("typeOtpAuth", otpType != nullptr ? otpType : kDefaultOtpType);
    m.element("user", user);
    m.element("userPWD", password);
    m.raw("</identity>");
}

}  // namespace

SoapMessage::SoapMessage(size_t reserve) { text_.reserve(reserve); }

SoapMessage::~SoapMessage() { OPENSSL_cleanse(text_.data(), text_.size()); }

// The source is cleared so its destructor wipes nothing. The text is wiped once, by its new owner.
SoapMessage::SoapMessage(SoapMessage&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }

void SoapMessage::escaped(const char* text) {
    // A NULL text writes nothing, so element then yields an empty element such as
    // <otpPwd></otpPwd>.
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) {
        // Quotes stay literal, because these texts land only in element content, never in
        // attribute values.
        switch (*p) {
            case '&':
                text_.append("&amp;");
                break;
            case '<':
                text_.append("&lt;");
                break;
            case '>':
                text_.append("&gt;");
                break;
            // A parser turns a literal CR into LF; the reference keeps it.
            case '\r':
                text_.append("&#13;");
                break;
            default:
                text_.push_back(*p);
                break;
        }
    }
}

// The name goes in unescaped. Every call here passes a fixed element name.
void SoapMessage::element(const char* name, const char* text) {
    text_.push_back('<');
    text_.append(name);
    text_.push_back('>');
    escaped(text);
    text_.append("</");
    text_.append(name);
    text_.push_back('>');
}

SoapMessage certlistopMessage(const Identity& id) {
    // Id.otp is left out of the reserve because certlistop sends an empty otpPwd.
    SoapMessage m(reserveFor({id.user, id.password, id.otpType}));
    openEnvelope(m, "certlistop");
    m.raw("<request>");
    identity(m, "", id.otpType, true, id.user, id.password);
    m.raw("</request>");
    closeEnvelope(m, "certlistop");
    return m;
}

SoapMessage signopMessage(const Identity& id, const char* certId, const char* dataToSign, const char* session) {
    const char* operation = session != nullptr ? "signop2" : "signop";
    SoapMessage m(reserveFor({id.user, id.password, id.otp, id.otpType, certId, dataToSign, session}));
    openEnvelope(m, operation);
    m.raw("<request>");
    m.element("certID", certId);
    m.element("dataToSign", dataToSign);
    identity(m, id.otp, id.otpType, true, id.user, id.password);
    m.element("signMech", "PKCS11_MECH_RSA_PKCS");
    m.raw("</request>");
    // The session element follows request and sits directly inside the signop2 element.
    if (session != nullptr) m.element("session", session);
    closeEnvelope(m, operation);
    return m;
}

SoapMessage createSessionMessage(const char* user, const char* password) {
    SoapMessage m(reserveFor({user, password}));
    openEnvelope(m, "createSession");
    // CreateSession and closeSession put the identity directly under the operation element, with
    // no request wrapper and no typeOtpAuth.
    identity(m, "", nullptr, false, user, password);
    closeEnvelope(m, "createSession");
    return m;
}

SoapMessage closeSessionMessage(const char* user, const char* password, const char* session) {
    SoapMessage m(reserveFor({user, password, session}));
    openEnvelope(m, "closeSession");
    identity(m, "", nullptr, false, user, password);
    m.element("session", session);
    closeEnvelope(m, "closeSession");
    return m;
}

}  // namespace halvard::remote
