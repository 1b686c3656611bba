// Certificate and data objects of the older token layer. Loads build their
// templates with the values PKCS#11 requires of an X.509 certificate object
// (type and subject), so that a module following the standard stores them.
#include "token/legacy_certs.h"

#include <openssl/pem.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "log/log.h"
#include "platform/posix/posix_file.h"
#include "platform/user_folder.h"
#include "token/attribute_template.h"
#include "token/legacy_keys.h"
#include "token/legacy_token.h"
#include "token/token_objects.h"

namespace halvard::token::legacy {
namespace {

// The subject and issuer that the external CA's certificate objects carry:
// an OCTET STRING of "CN=x".
const std::string kPlaceholderName("\x04\x04\x43\x4E\x3D\x78", 6);
// The CKA_LABEL given to every data object that loadData creates.
constexpr const char* kDataLabel = "PDATA";
// A PEM certificate is a few kilobytes.
constexpr size_t kMaxPemFile = 1024 * 1024;

// Parses one PEM certificate from the string's bytes through a memory BIO, with refusePassPhrase
// as the pass-phrase callback. Returns an empty pointer when the BIO cannot be made or the text
// does not parse.
X509Ptr readPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return bio ? X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, refusePassPhrase, nullptr)) : X509Ptr();
}

// Calls an i2d-style encoder with a null output pointer, so the encoder allocates the buffer
// itself. The bytes are copied out and the buffer is freed with OPENSSL_free. A non-positive
// length counts as failure.
template <class Value, class Encode>
std::optional<std::string> derOf(Value* value, Encode encode) {
    unsigned char* der = nullptr;
    const int length = encode(value, &der);
    if (length <= 0) return std::nullopt;
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// What the templates take from a certificate.
struct CertificateParts {
    // The whole certificate in DER, stored as CKA_VALUE.
    std::string der;
    std::string subject;  // DER name
    std::string serial;   // magnitude, big-endian, no leading zeros (0: empty)
};

// All three parts must encode, or the result is none. The serial goes through a BIGNUM so that its
// sign and DER padding are dropped. For example, serial 256 becomes the two bytes 01 00.
std::optional<CertificateParts> partsOf(X509* cert) {
    if (cert == nullptr) return std::nullopt;
    CertificateParts parts;
    const std::optional<std::string> der = derOf(cert, i2d_X509);
    const std::optional<std::string> subject = derOf(X509_get_subject_name(cert), i2d_X509_NAME);
    BigNumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    if (!der || !subject || !serial) return std::nullopt;
    parts.der = *der;
    parts.subject = *subject;
    // BN_bn2bin writes exactly BN_num_bytes bytes, so the string is sized first. A zero serial
    // gives zero bytes and an empty CKA_SERIAL_NUMBER.
    parts.serial.resize(static_cast<size_t>(BN_num_bytes(serial.get())));
    BN_bn2bin(serial.get(), reinterpret_cast<unsigned char*>(parts.serial.data()));
    return parts;
}

// A null text yields none. The parsed certificate is freed on return; the parts survive as copied
// strings.
std::optional<CertificateParts> partsOfPem(const char* pem) {
    if (pem == nullptr) return std::nullopt;
    const X509Ptr cert = readPem(pem);
    return partsOf(cert.get());
}

bool privateKeyExists(const std::string& id) { return objectOfClassExists(CKO_PRIVATE_KEY, id); }

// The kind's first identifier at which a private key and an object of
// objectClass do not both exist; none for an unknown kind or all ten taken.
std::optional<std::string> firstOpenIdentifier(int kind, CK_OBJECT_CLASS objectClass) {
    // Walks indices 0 to kKeyIndices-1 and stops at the first index where either object is
    // missing. If index 0 has a key and an object, but index 1 has neither, index 1 is returned.
    // loadCertificate then refuses it at its own private-key check; it does not move on to index
    // 2.
    for (int index = 0; index < kKeyIndices; ++index) {
        const std::optional<KeyNames> names = keyNamesOf(kind, index);
        // keyNamesOf gives none for an unknown kind, which ends the search at once.
        if (!names) return std::nullopt;
        if (!privateKeyExists(names->identifier) || !objectOfClassExists(objectClass, names->identifier))
            return names->identifier;
    }
    return std::nullopt;
}

// "<user folder>/.wq", made private when missing; none without it.
std::optional<std::string> scratchFolder() {
    // An empty user folder means there is nowhere to put the scratch file.
    const std::string home = platform::userFolder();
    if (home.empty()) return std::nullopt;
    const std::string folder = home + "/.wq";
    // EEXIST is accepted, so an existing entry is reused with whatever mode it already has. The
    // stat that follows rejects one that is not a directory.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return folder;
}

// The text written to a private file in the scratch folder and read back as
// a certificate; the file is gone when this returns.
X509Ptr throughScratchFile(const char* pem) {
    // Any failing step returns an empty pointer. The PEM text is written and then parsed back from
    // the file.
    const std::optional<std::string> folder = scratchFolder();
    if (!folder) return {};
    platform::TempFile file(*folder + "/XXXXXX");
    if (!file.made()) return {};
    log::engineDebug("P11_LoadCert_v2():File Temporaneo:%s", file.path().c_str());
    // The descriptor is closed before the file is reopened by path, so the read sees the complete
    // text.
    if (!platform::writeAll(file.fd(), pem, strlen(pem)) || !file.closeFd()) return {};
    std::string written;
    // The read-back is capped at kMaxPemFile; a longer file fails the load.
    if (!platform::readRegularFile(file.path(), kMaxPemFile, &written)) return {};
    X509Ptr cert = readPem(written);
    if (cert) log::engineDebug("P11_LoadCert_v2():Scritto Temporaneo e riletto Cert");
    return cert;
}

// The one certificate of a PEM signed-data envelope, as PEM text.
std::optional<std::string> singleCertificatePem(const char* pkcs7Pem, bool withLog) {
    // A length of -1 makes the memory BIO take the text up to its terminating NUL.
    if (pkcs7Pem == nullptr) return std::nullopt;
    BioPtr in(BIO_new_mem_buf(pkcs7Pem, -1));
    if (!in) return std::nullopt;
    PKCS7Ptr p7(PEM_read_bio_PKCS7(in.get(), nullptr, refusePassPhrase, nullptr));
    // d.sign is a union member that is only valid for signed-data. The type is checked before it
    // is dereferenced.
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) return std::nullopt;
    if (withLog) log::engineDebug("P11_LoadCertPkcs7_v2():PKCS7 Parsato");
    STACK_OF(X509)* certs = p7->d.sign->cert;
    // Exactly one certificate is required. Zero, several, or a missing stack all give none.
    if (sk_X509_num(certs) != 1) return std::nullopt;
    BioPtr out(BIO_new(BIO_s_mem()));
    // The certificate is re-encoded as PEM because the loads it is handed to take PEM text.
    if (!out || PEM_write_bio_X509(out.get(), sk_X509_value(certs, 0)) != 1) return std::nullopt;
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the string is built from the returned
    // length.
    const long length = BIO_get_mem_data(out.get(), &data);
    if (length <= 0) return std::nullopt;
    std::string pem(data, static_cast<size_t>(length));
    if (withLog) log::engineDebug("P11_LoadCertPkcs7_v2():Certificato:%s", pem.c_str());
    return pem;
}

// The certificate objects a fresh session on the slot sees, and that
// session, for one read; none when it cannot be opened.
struct CertificateSearch {
    // The found object handles only mean something within this session, so both travel together.
    std::unique_ptr<TokenSession> session;
    Search search;
};

// Fails unless the layer is initialised, the slot index resolves to a slot id and a session opens.
// Login is not needed to list certificate objects.
std::optional<CertificateSearch> searchCertificates(int slotIndex) {
    if (!p11State().initialised()) return std::nullopt;
    CK_SLOT_ID slot = 0;
    if (slotIdOf(slotIndex, &slot) != kOk) return std::nullopt;
    CertificateSearch found{std::make_unique<TokenSession>(moduleCalls(), slot), {}};
    if (found.session->openResult() != CKR_OK) return std::nullopt;
    AttributeTemplate pattern;
    pattern.addUlong(CKA_CLASS, CKO_CERTIFICATE);
    // A failed search still returns the struct; callers check search.complete(). At most
    // kMaxCertificates handles are kept.
    found.search = findObjects(*found.session, pattern.data(), pattern.count(), kMaxCertificates);
    return found;
}

// One attribute of the certificate object at index, read in the search's
// own session.
std::optional<std::string> certificateAttribute(int slotIndex, int index, CK_ATTRIBUTE_TYPE type) {
    // Each call runs a fresh search. certificateId and certificateAt for one index therefore agree
    // only while the token's certificate objects stay the same between the calls.
    const std::optional<CertificateSearch> found = searchCertificates(slotIndex);
    // An index that is negative or past the found handles yields none.
    if (!found || !found->search.complete() || index < 0 || static_cast<size_t>(index) >= found->search.found.size())
        return std::nullopt;
    std::string value;
    if (!readAttribute(*found->session, found->search.found[static_cast<size_t>(index)], type, &value))
        return std::nullopt;
    return value;
}

}  // namespace

// The order is the held session, then the kind's identifier and key, then the PEM. A missing
// session is reported before any other fault.
int loadCertificate(int kind, const char* pem) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    const std::optional<std::string> id = firstOpenIdentifier(kind, CKO_CERTIFICATE);
    if (!id || !privateKeyExists(*id)) return kCertLoadFailed;
    const std::optional<CertificateParts> parts = partsOfPem(pem);
    if (!parts) return kCertLoadFailed;
    log::engineDebug("Estratto Certificato");
    AttributeTemplate pattern;
    // The CKA_ID is the private key's identifier, which ties this certificate to that key.
    pattern.addUlong(CKA_CLASS, CKO_CERTIFICATE)
        .addUlong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .addBytes(CKA_SERIAL_NUMBER, parts->serial)
        .addBool(CKA_TOKEN, true)
        .addBytes(CKA_ID, *id)
        .addBytes(CKA_SUBJECT, parts->subject)
        .addBytes(CKA_VALUE, parts->der);
    return createObject(*session, pattern) == CKR_OK ? kOk : kCertLoadFailed;
}

// Only an existing certificate with the same identifier blocks the load. Unlike loadCertificate,
// no private key is required.
int loadCertificateById(const char* id, const char* pem) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    if (id == nullptr || pem == nullptr) return kCertLoadFailed;
    log::engineDebug("P11_LoadCert_v2():Controllo Esistenza oggetto");
    if (objectOfClassExists(CKO_CERTIFICATE, std::string(id))) return kCertLoadFailed;
    log::engineDebug("P11_LoadCert_v2():Oggetto non trovato");
    // The PEM is parsed from its written copy in the scratch folder, not from the caller's text
    // directly.
    const X509Ptr cert = throughScratchFile(pem);
    const std::optional<CertificateParts> parts = partsOf(cert.get());
    if (!parts) return kCertLoadFailed;
    log::engineDebug("P11_LoadCert_v2():Scritto BIO DER");
    log::engineDebug("P11_LoadCert_v2():Estratto Certificato");
    AttributeTemplate pattern;
    // The caller's identifier serves as both CKA_ID and CKA_LABEL.
    pattern.addUlong(CKA_CLASS, CKO_CERTIFICATE)
        .addUlong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .addBool(CKA_TOKEN, true)
        .addBytes(CKA_SERIAL_NUMBER, parts->serial)
        .addBytes(CKA_ID, id)
        .addBytes(CKA_LABEL, id)
        .addBytes(CKA_SUBJECT, parts->subject)
        .addBytes(CKA_VALUE, parts->der);
    log::engineDebug("P11_LoadCert_v2():Creazione Template terminato");
    return createObject(*session, pattern) == CKR_OK ? kOk : kCertLoadFailed;
}

// A null pem is turned away by partsOfPem after the existence check.
int loadExternalCaCertificate(const char* id, const char* pem) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    if (id == nullptr) return kCertLoadFailed;
    if (objectOfClassExists(CKO_CERTIFICATE, std::string(id))) return kCertLoadFailed;
    const std::optional<CertificateParts> parts = partsOfPem(pem);
    if (!parts) return kCertLoadFailed;
    log::engineDebug("Estratto Certificato");
    AttributeTemplate pattern;
    // The subject and issuer are the fixed placeholder, not the certificate's own names; only the
    // serial and the DER come from the certificate.
    pattern.addUlong(CKA_CLASS, CKO_CERTIFICATE)
        .addUlong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .addBool(CKA_TOKEN, true)
        .addBytes(CKA_SERIAL_NUMBER, parts->serial)
        .addBytes(CKA_SUBJECT, kPlaceholderName)
        .addBytes(CKA_ISSUER, kPlaceholderName)
        .addBytes(CKA_ID, id)
        .addBytes(CKA_LABEL, kExternalCaLabel)
        .addBytes(CKA_VALUE, parts->der);
    return createObject(*session, pattern) == CKR_OK ? kOk : kCertLoadFailed;
}

// Data of length zero is accepted even with a null pointer, and is stored as an empty CKA_VALUE.
int loadData(int kind, const unsigned char* data, long length) {
    const std::optional<SessionRef> session = heldSession();
    if (!session) return kNoSession;
    if (length < 0 || (data == nullptr && length != 0)) return kDataLoadFailed;
    // The CKO_DATA search uses the same identifier rule as certificates, but a missing private key
    // is not rejected afterwards.
    const std::optional<std::string> id = firstOpenIdentifier(kind, CKO_DATA);
    if (!id) return kDataLoadFailed;
    AttributeTemplate pattern;
    pattern.addUlong(CKA_CLASS, CKO_DATA)
        .addBool(CKA_TOKEN, true)
        .addBytes(CKA_ID, *id)
        .addBytes(CKA_LABEL, kDataLabel)
        .addBytes(CKA_VALUE, length > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))
                                        : std::string());
    // The module's return value is logged before being reduced to kDataLoadFailed.
    const CK_RV rv = createObject(*session, pattern);
    if (rv != CKR_OK) {
        log::engineDebug("P11_LoadData():KO pk11 error %d", static_cast<int>(rv));
        return kDataLoadFailed;
    }
    log::engineDebug("P11_LoadData():OK");
    return kOk;
}

// The held session is checked first, so its absence is reported as kNoSession ahead of any
// envelope error. The extracted PEM then goes through the full load, which checks the session
// again.
int loadPkcs7Certificate(int kind, const char* pkcs7Pem) {
    if (!heldSession()) return kNoSession;
    const std::optional<std::string> pem = singleCertificatePem(pkcs7Pem, false);
    return pem ? loadCertificate(kind, pem->c_str()) : kCertLoadFailed;
}

// Only this variant logs the parsed envelope and the extracted certificate.
int loadPkcs7CertificateById(const char* id, const char* pkcs7Pem) {
    if (!heldSession()) return kNoSession;
    const std::optional<std::string> pem = singleCertificatePem(pkcs7Pem, true);
    return pem ? loadCertificateById(id, pem->c_str()) : kCertLoadFailed;
}

// The extracted certificate is loaded under the fixed kExternalCaId identifier.
int loadPkcs7ExternalCaCertificate(const char* pkcs7Pem) {
    if (!heldSession()) return kNoSession;
    const std::optional<std::string> pem = singleCertificatePem(pkcs7Pem, false);
    return pem ? loadExternalCaCertificate(kExternalCaId.c_str(), pem->c_str()) : kCertLoadFailed;
}

// kUnresolved when no search could be made; 0 when the search ran but did not complete; otherwise
// the handles found, at most kMaxCertificates.
int certificateCount(int slotIndex) {
    const std::optional<CertificateSearch> found = searchCertificates(slotIndex);
    if (!found) return kUnresolved;
    return found->search.complete() ? static_cast<int>(found->search.found.size()) : 0;
}

std::optional<std::string> certificateId(int slotIndex, int index) {
    return certificateAttribute(slotIndex, index, CKA_ID);
}

// d2i_X509 advances cursor past the bytes it consumed, which the end check below relies on.
X509Ptr certificateAt(int slotIndex, int index) {
    const std::optional<std::string> der = certificateAttribute(slotIndex, index, CKA_VALUE);
    if (!der) return {};
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der->data());
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der->size())));
    // Trailing bytes are no certificate of this object.
    if (cert && cursor != reinterpret_cast<const unsigned char*>(der->data()) + der->size()) return {};
    return cert;
}

}  // namespace halvard::token::legacy
