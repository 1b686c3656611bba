// Test PKI kit: mints roots, intermediates, signing, server and
// database-signing certificates in memory at test time, over the OpenSSL API
// (no shell-outs), and writes or loads them as PEM/DER. See README.md here.
//
// Every failure inside the kit throws std::runtime_error: a fixture that
// cannot be built must fail the test loudly, never silently produce less.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/ossl.h"

namespace testkit {

// ---------------------------------------------------------------------------
// Raw DER, for extensions OpenSSL cannot write and for hostile encodings.
// ---------------------------------------------------------------------------
namespace der {

// Tag, length, content. longForm writes the length in long form even when
// short form would do (BER, but what some issuers really emit).
std::string tlv(unsigned char tag, const std::string& content, bool longForm = false);
std::string seq(const std::string& content, bool longForm = false);
std::string set(const std::string& content, bool longForm = false);
std::string oid(const std::string& dotted);                     // 06 ..
std::string integer(int64_t value);                             // 02 .., minimal two's complement
std::string integerBytes(const std::string& bigEndianContent);  // 02 with the content as given
std::string printable(const std::string& text);                 // 13 ..
std::string utf8(const std::string& text);                      // 0C ..
std::string ia5(const std::string& text);                       // 16 ..
std::string generalizedTime(const std::string& text);           // 18 ..
std::string octets(const std::string& bytes);                   // 04 ..
std::string fromHex(const std::string& hex);                    // "30 08 06.." -> bytes (spaces ignored)
std::string toHex(const std::string& bytes);                    // upper case, no spaces
// The elements inside one definite element, each whole (DER as OpenSSL
// writes it); throws on bytes that do not read.
std::vector<std::string> children(const std::string& element);

}  // namespace der

// ---------------------------------------------------------------------------
// Qualified-certificate statements (ETSI EN 319 412-5), as DER, for
// CertSpec::qcStatements. Each returns one QCStatement SEQUENCE.
// ---------------------------------------------------------------------------
namespace qc {

std::string compliance();
std::string sscd();
// QcLimitValue with an alphabetic currency (PrintableString).
std::string limitValue(const std::string& alphaCurrency, int64_t amount, int64_t exponent);
// QcLimitValue with a numeric currency (INTEGER).
std::string limitValueNumeric(int64_t currency, int64_t amount, int64_t exponent);
std::string retentionPeriod(int64_t years);
// QcPDS: one PdsLocation of url and two-letter language.
std::string pds(const std::string& url, const std::string& language);
// A statement of any OID, with optional info (DER of the statementInfo).
std::string statement(const std::string& dottedOid, const std::string& info = "", bool longForm = false);
// The extension value: SEQUENCE OF the given statements.
std::string statements(const std::vector<std::string>& list, bool longForm = false);

}  // namespace qc

// One subject or issuer attribute. field is a short name ("CN"), a long
// name or a dotted OID. type is an ASN.1 string type (V_ASN1_UTF8STRING,
// V_ASN1_PRINTABLESTRING, V_ASN1_BMPSTRING, ...): the value bytes are stored
// as given, so a BMPString value must already be UTF-16BE.
struct NameEntry {
    std::string field;
    std::string value;
    int type = V_ASN1_UTF8STRING;
};

// A subject alternative name entry.
struct AltName {
    enum Kind { Email, Dns, Uri, Ip, OtherName } kind;
    std::string value;  // Ip: dotted or colon text; OtherName: the raw DER of any whole GeneralName
};

// An extension of our own bytes (the extnValue content).
struct RawExtension {
    std::string oid;
    std::string value;
    bool critical = false;
};

// Key usage bits, as named in RFC 5280.
enum KeyUsageBit : unsigned {
    kDigitalSignature = 1u << 0,
    kNonRepudiation = 1u << 1,
    kKeyEncipherment = 1u << 2,
    kDataEncipherment = 1u << 3,
    kKeyAgreement = 1u << 4,
    kKeyCertSign = 1u << 5,
    kCrlSign = 1u << 6,
};

struct CertSpec {
    std::vector<NameEntry> subject;
    // Serial number as big-endian bytes; empty: a random 16-byte positive serial.
    std::string serial;
    // Validity; 0 means now - 1 day / now + 365 days.
    time_t notBefore = 0;
    time_t notAfter = 0;
    int version = 2;  // 0 for v1 (then no extension is written)
    bool ca = false;
    int pathLength = -1;
    unsigned keyUsage = 0;  // KeyUsageBit mask; 0: no keyUsage extension
    bool keyUsageCritical = true;
    std::vector<std::string> extendedKeyUsage;  // "serverAuth", "emailProtection", "timeStamping", OIDs...
    bool extendedKeyUsageCritical = false;
    std::vector<AltName> altNames;
    std::vector<std::string> crlUrls;   // one distribution point each (http://, ldap://)
    std::vector<std::string> ocspUrls;  // authorityInfoAccess, method OCSP
    std::vector<std::string> policies;  // dotted OIDs, in order
    std::string dateOfBirth;            // GeneralizedTime text, e.g. "19800229000000Z"
    std::string qcStatements;           // extension value (qc::statements(...)); empty: none
    std::vector<RawExtension> extra;    // added last, as given
    bool subjectKeyId = true;
    bool authorityKeyId = true;
};

// A certificate and its private key.
class Credential {
public:
    Credential() = default;
    Credential(halvard::X509Ptr cert, halvard::PKeyPtr key);
    Credential(const Credential& other);
    Credential& operator=(const Credential& other);
    Credential(Credential&&) noexcept = default;
    Credential& operator=(Credential&&) noexcept = default;

    X509* cert() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }
    // New references, for APIs that take ownership.
    halvard::X509Ptr certRef() const;
    halvard::PKeyPtr keyRef() const;

    std::string certPem() const;
    std::string certDer() const;
    std::string keyPem() const;  // unencrypted PKCS#8
    std::string keyDer() const;

    void writeCertPem(const std::string& path) const;
    void writeCertDer(const std::string& path) const;
    void writeKeyPem(const std::string& path) const;
    void writeKeyDer(const std::string& path) const;

    // A certificate signed by this one's key with this one as issuer.
    Credential issue(const CertSpec& spec) const;
    Credential issue(const CertSpec& spec, halvard::PKeyPtr subjectKey) const;

private:
    halvard::X509Ptr cert_;
    halvard::PKeyPtr key_;
};

// A new RSA key. pooledKey hands out one of a few keys made once per process
// (key generation dominates the cost of a test PKI).
halvard::PKeyPtr newRsaKey(int bits = 2048);
halvard::PKeyPtr pooledKey(int index);

// Self-signed root. spec.ca is forced on; keyCertSign|cRLSign by default.
Credential makeRoot(const CertSpec& spec);
Credential makeRoot(const std::string& commonName);
// A CA under issuer.
Credential makeIntermediate(const Credential& issuer, const std::string& commonName);

// Typical Italian qualified signing certificate under issuer: given name,
// surname, fiscal code serialNumber, date of birth, non-repudiation only
// (critical), QcCompliance + QcSSCD. Callers tweak the returned spec.
CertSpec signerSpec(const std::string& givenName, const std::string& surname, const std::string& fiscalCode);
// serverAuth certificate for 127.0.0.1, ::1 and localhost (IP and DNS SAN).
Credential makeServer(const Credential& issuer);

// The pair that signs a trusted-root database: the built-in anchor (a root)
// and the signer under it, usable for PKCS#7 S/MIME verification
// (digitalSignature + nonRepudiation, emailProtection).
struct DatabaseSigning {
    Credential anchor;
    Credential signer;
};
DatabaseSigning makeDatabaseSigning();

// Epoch seconds of a UTC calendar time.
time_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Writing and loading.
void writeChainPem(const std::string& path, const std::vector<const Credential*>& chain);
halvard::X509Ptr loadCert(const std::string& path);  // PEM or DER
halvard::PKeyPtr loadKey(const std::string& path);   // PEM or DER
halvard::X509Ptr certFromBytes(const std::string& pemOrDer);

}  // namespace testkit
