// Certificate minting of the test PKI kit.
#include "pki_kit.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "kit_failure.h"

namespace testkit {

namespace {

// Roots take keys 0..2 of the pool in turn, issued certificates 3..5 in
// turn, skipping the issuer's own key: a certificate never has its issuer's
// key. Key generation dominates a test's run time, so the pool stays small.
constexpr int kPoolSize = 6;
// The pool is split in two. makeRoot picks keys 0, 1, 2 in turn with next % kFirstIssuedKey.
// Credential::issue picks 3 + next % (kPoolSize - kFirstIssuedKey), so its first four calls get
// keys 3, 4, 5 and 3 again.
constexpr int kFirstIssuedKey = 3;

// OpenSSL calls report success as 1 and failure as 0 or a negative value, so treating anything at
// or below 0 as failure covers both conventions; failPkiKit never returns, so callers only go on
// after success.
void check(int ok, const char* what) {
    if (ok <= 0) failPkiKit(what);
}

// Copies the whole memory BIO by its length rather than as a C string, so DER output with NUL
// bytes survives; the data pointer belongs to the BIO and must be copied before the BIO is freed.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(n));
}

// A growable in-memory BIO that the serializers write into before bioText reads it back.
halvard::BioPtr memBio() {
    halvard::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) failPkiKit("BIO_new");
    return bio;
}

// Truncates any existing file and writes in binary mode so DER bytes are unchanged; the stream is
// checked after the write, so both a failed open and a failed write throw with the path.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("pki kit: cannot write " + path);
}

// Reads the whole file through rdbuf, in binary mode, so PEM and DER both come back byte for byte.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("pki kit: cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Flag 0 lets OBJ_txt2obj accept a short name, a long name or a dotted OID; the caller owns the
// returned object, and mint wraps it at once.
ASN1_OBJECT* objectOf(const std::string& field) {
    ASN1_OBJECT* obj = OBJ_txt2obj(field.c_str(), 0);
    if (obj == nullptr) failPkiKit("unknown attribute " + field);
    return obj;
}

// Flag 1 accepts only dotted numeric OIDs. The value bytes become the extnValue OCTET STRING
// unchanged, so the caller supplies complete DER, or deliberately malformed bytes. The wrappers
// free obj, data and ext when the function returns.
void addRawExtension(X509* cert, const std::string& oid, const std::string& value, bool critical) {
    halvard::Asn1ObjectPtr obj(OBJ_txt2obj(oid.c_str(), 1));
    if (!obj) failPkiKit("bad extension OID " + oid);
    halvard::Asn1OctetStringPtr data(ASN1_OCTET_STRING_new());
    check(ASN1_OCTET_STRING_set(data.get(), reinterpret_cast<const unsigned char*>(value.data()),
                                static_cast<int>(value.size())),
          "ASN1_OCTET_STRING_set");
    halvard::X509ExtensionPtr ext(X509_EXTENSION_create_by_OBJ(nullptr, obj.get(), critical ? 1 : 0, data.get()));
    if (!ext) failPkiKit("X509_EXTENSION_create_by_OBJ");
    check(X509_add_ext(cert, ext.get(), -1), "X509_add_ext");
}

// value uses OpenSSL's extension config syntax, such as "critical,CA:TRUE". ctx carries the issuer
// and subject that values like "hash" and "keyid:always" are computed from. A failure names the
// extension's short name and the text.
void addConfExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    halvard::X509ExtensionPtr ext(X509V3_EXT_nconf_nid(nullptr, ctx, nid, value.c_str()));
    if (!ext) failPkiKit(std::string("extension ") + OBJ_nid2sn(nid) + " = " + value);
    check(X509_add_ext(cert, ext.get(), -1), "X509_add_ext");
}

// GENERAL_NAME_set0_value hands text over to gen, so freeing gen also frees the string.
GENERAL_NAME* uriName(const std::string& uri) {
    GENERAL_NAME* gen = GENERAL_NAME_new();
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    ASN1_STRING_set(text, uri.data(), static_cast<int>(uri.size()));
    GENERAL_NAME_set0_value(gen, GEN_URI, text);
    return gen;
}

// There are three paths. OtherName bytes are parsed as a whole DER GeneralName of any choice. Ip
// text goes through a2i_IPADDRESS, which yields 4 bytes for dotted IPv4 and 16 for colon IPv6. The
// remaining kinds become IA5Strings. The returned name is owned by whoever pushes it onto a stack.
GENERAL_NAME* altName(const AltName& a) {
    if (a.kind == AltName::OtherName) {
        const auto* p = reinterpret_cast<const unsigned char*>(a.value.data());
        GENERAL_NAME* gen = d2i_GENERAL_NAME(nullptr, &p, static_cast<long>(a.value.size()));
        if (gen == nullptr) failPkiKit("raw general name");
        return gen;
    }
    if (a.kind == AltName::Ip) {
        ASN1_OCTET_STRING* ip = a2i_IPADDRESS(a.value.c_str());
        if (ip == nullptr) failPkiKit("bad IP address " + a.value);
        GENERAL_NAME* gen = GENERAL_NAME_new();
        GENERAL_NAME_set0_value(gen, GEN_IPADD, ip);
        return gen;
    }
    // Email and Dns map to their own GeneralName choices; every other kind that reaches this line,
    // meaning Uri, becomes GEN_URI.
    int type = a.kind == AltName::Email ? GEN_EMAIL : a.kind == AltName::Dns ? GEN_DNS : GEN_URI;
    GENERAL_NAME* gen = GENERAL_NAME_new();
    ASN1_IA5STRING* text = ASN1_IA5STRING_new();
    // Explicit length: hostile values may hold NUL bytes.
    ASN1_STRING_set(text, a.value.data(), static_cast<int>(a.value.size()));
    GENERAL_NAME_set0_value(gen, type, text);
    return gen;
}

// Builds config text from the mask in the table's fixed order. For example, kNonRepudiation with
// the critical flag gives "critical,nonRepudiation", and kDigitalSignature|kKeyEncipherment
// without it gives "digitalSignature,keyEncipherment". Bits outside the table are dropped.
std::string keyUsageText(const CertSpec& spec) {
    static const std::pair<unsigned, const char*> names[] = {
        {kDigitalSignature, "digitalSignature"},
        {kNonRepudiation, "nonRepudiation"},
        {kKeyEncipherment, "keyEncipherment"},
        {kDataEncipherment, "dataEncipherment"},
        {kKeyAgreement, "keyAgreement"},
        {kKeyCertSign, "keyCertSign"},
        {kCrlSign, "cRLSign"},
    };
    std::string text = spec.keyUsageCritical ? "critical" : "";
    for (const auto& [bit, name] : names) {
        if ((spec.keyUsage & bit) == 0) continue;
        // A comma is needed whenever something already precedes the name, and that includes the
        // "critical" prefix.
        if (!text.empty()) text += ",";
        text += name;
    }
    return text;
}

// The context binds the issuer certificate and the new certificate. Setting the issuer key lets
// "keyid:always" be derived from the key itself when the issuer has no subject key identifier. The
// subject key identifier is added before the authority one, so a self-signed certificate already
// carries it when its own authority identifier is computed.
void addExtensions(X509* cert, X509* issuer, EVP_PKEY* issuerKey, const CertSpec& spec) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509V3_set_issuer_pkey(&ctx, issuerKey);

    // Only CA specs get basicConstraints, always critical. A pathLength of -1 omits pathlen, while
    // 0 gives "critical,CA:TRUE,pathlen:0". An end-entity spec gets no basicConstraints extension
    // at all.
    if (spec.ca) {
        std::string bc = "critical,CA:TRUE";
        if (spec.pathLength >= 0) bc += ",pathlen:" + std::to_string(spec.pathLength);
        addConfExtension(cert, &ctx, NID_basic_constraints, bc);
    }
    if (spec.keyUsage != 0) addConfExtension(cert, &ctx, NID_key_usage, keyUsageText(spec));
    if (!spec.extendedKeyUsage.empty()) {
        std::string text = spec.extendedKeyUsageCritical ? "critical" : "";
        // Joins the usages with commas, so {"serverAuth"} non-critical gives "serverAuth" and the
        // critical form gives "critical,serverAuth".
        for (const auto& u : spec.extendedKeyUsage) text += (text.empty() ? "" : ",") + u;
        addConfExtension(cert, &ctx, NID_ext_key_usage, text);
    }
    if (spec.subjectKeyId) addConfExtension(cert, &ctx, NID_subject_key_identifier, "hash");
    if (spec.authorityKeyId) addConfExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");

    // The names go in spec order and the stack owns each pushed name. X509_add1_ext_i2d encodes
    // the stack into a non-critical extension, and X509V3_ADD_DEFAULT makes it fail if a SAN is
    // already present.
    if (!spec.altNames.empty()) {
        halvard::GeneralNamesPtr gens(GENERAL_NAMES_new());
        for (const auto& a : spec.altNames) sk_GENERAL_NAME_push(gens.get(), altName(a));
        check(X509_add1_ext_i2d(cert, NID_subject_alt_name, gens.get(), 0, X509V3_ADD_DEFAULT), "SAN");
    }
    // Each URL becomes its own DistributionPoint, holding a fullName (type 0) with a single URI
    // and no reasons or crlIssuer.
    if (!spec.crlUrls.empty()) {
        halvard::DistPointsPtr points(CRL_DIST_POINTS_new());
        for (const auto& url : spec.crlUrls) {
            DIST_POINT* point = DIST_POINT_new();
            point->distpoint = DIST_POINT_NAME_new();
            point->distpoint->type = 0;
            point->distpoint->name.fullname = GENERAL_NAMES_new();
            sk_GENERAL_NAME_push(point->distpoint->name.fullname, uriName(url));
            sk_DIST_POINT_push(points.get(), point);
        }
        check(X509_add1_ext_i2d(cert, NID_crl_distribution_points, points.get(), 0, X509V3_ADD_DEFAULT),
              "CRL distribution points");
    }
    // ACCESS_DESCRIPTION_new fills in a method and a location, and both are freed before being
    // replaced, so each entry carries the OCSP method and one URI.
    if (!spec.ocspUrls.empty()) {
        halvard::InfoAccessPtr aia(AUTHORITY_INFO_ACCESS_new());
        for (const auto& url : spec.ocspUrls) {
            ACCESS_DESCRIPTION* ad = ACCESS_DESCRIPTION_new();
            ASN1_OBJECT_free(ad->method);
            ad->method = OBJ_nid2obj(NID_ad_OCSP);
            GENERAL_NAME_free(ad->location);
            ad->location = uriName(url);
            sk_ACCESS_DESCRIPTION_push(aia.get(), ad);
        }
        check(X509_add1_ext_i2d(cert, NID_info_access, aia.get(), 0, X509V3_ADD_DEFAULT), "AIA");
    }
    // Only policy identifiers are written, with no qualifiers, in spec order; a text that is not a
    // dotted OID throws.
    if (!spec.policies.empty()) {
        halvard::CertificatePoliciesPtr pols(CERTIFICATEPOLICIES_new());
        for (const auto& p : spec.policies) {
            POLICYINFO* info = POLICYINFO_new();
            ASN1_OBJECT_free(info->policyid);
            info->policyid = OBJ_txt2obj(p.c_str(), 1);
            if (info->policyid == nullptr) failPkiKit("bad policy " + p);
            sk_POLICYINFO_push(pols.get(), info);
        }
        check(X509_add1_ext_i2d(cert, NID_certificate_policies, pols.get(), 0, X509V3_ADD_DEFAULT), "policies");
    }
    // The value is built by hand as an outer SEQUENCE holding one attribute, a SEQUENCE of an OID
    // and a SET with one GeneralizedTime. The text is encoded as given and not validated.
    if (!spec.dateOfBirth.empty()) {
        std::string attr = der::seq(der::oid("1.3.6.1.5.5.7.9.1") + der::set(der::generalizedTime(spec.dateOfBirth)));
        addRawExtension(cert, "2.5.29.9", der::seq(attr), false);
    }
    // The qcStatements bytes are used verbatim as a non-critical extension value.
    if (!spec.qcStatements.empty()) addRawExtension(cert, "1.3.6.1.5.5.7.1.3", spec.qcStatements, false);
    // Raw extras are appended last and unchecked, so they can repeat an extension written above.
    for (const auto& e : spec.extra) addRawExtension(cert, e.oid, e.value, e.critical);
}

// Builds and signs one certificate; issuer null means self-signed.
halvard::X509Ptr mint(const CertSpec& spec, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey) {
    halvard::X509Ptr cert(X509_new());
    if (!cert) failPkiKit("X509_new");
    // This is the zero-based X.509 version field: the default 2 means v3, and 0 means v1.
    check(X509_set_version(cert.get(), spec.version), "X509_set_version");

    std::string serial = spec.serial;
    // The random serial is 16 bytes. Masking off the top bit keeps the DER INTEGER positive
    // without a leading zero byte. Setting the low bit keeps the first byte nonzero, so the serial
    // never shrinks. For example, a first byte of 0xF0 becomes 0x71, and 0x00 becomes 0x01.
    if (serial.empty()) {
        serial.resize(16);
        check(RAND_bytes(reinterpret_cast<unsigned char*>(serial.data()), 16), "RAND_bytes");
        serial[0] = static_cast<char>((serial[0] & 0x7F) | 0x01);
    }
    // BN_bin2bn reads the bytes as an unsigned big-endian number, so a caller serial whose top bit
    // is set still becomes a positive integer; the result is written into the certificate's
    // existing serial field.
    halvard::BigNumPtr bn(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()), static_cast<int>(serial.size()), nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) failPkiKit("serial");

    time_t now = time(nullptr);
    // A value of 0 selects a default, so the epoch itself cannot be requested. The default
    // notBefore of one day back keeps a fresh certificate valid immediately.
    time_t nb = spec.notBefore != 0 ? spec.notBefore : now - 86400;
    time_t na = spec.notAfter != 0 ? spec.notAfter : now + 365 * 86400;
    if (ASN1_TIME_set(X509_getm_notBefore(cert.get()), nb) == nullptr) failPkiKit("notBefore");
    if (ASN1_TIME_set(X509_getm_notAfter(cert.get()), na) == nullptr) failPkiKit("notAfter");

    X509_NAME* name = X509_get_subject_name(cert.get());
    // Each entry is appended at the end (-1) as a new RDN (set 0), with its declared string type
    // and the raw value bytes at their explicit length.
    for (const auto& e : spec.subject) {
        halvard::Asn1ObjectPtr obj(objectOf(e.field));
        check(
            X509_NAME_add_entry_by_OBJ(name, obj.get(), e.type, reinterpret_cast<const unsigned char*>(e.value.data()),
                                       static_cast<int>(e.value.size()), -1, 0),
            "subject entry");
    }
    // A self-signed certificate copies its own subject as issuer, which is why this step must
    // follow the subject loop.
    check(X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name), "issuer");
    check(X509_set_pubkey(cert.get(), subjectKey), "X509_set_pubkey");

    // Extensions are written only for v3. A self-signed certificate passes itself as the issuer,
    // so its authority key identifier refers to its own key. All of this happens before X509_sign
    // because the signature covers the extensions.
    if (spec.version >= 2) addExtensions(cert.get(), issuer != nullptr ? issuer : cert.get(), issuerKey, spec);
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) failPkiKit("X509_sign");
    return cert;
}

}  // namespace

// ---------------------------------------------------------------------------

Credential::Credential(halvard::X509Ptr cert, halvard::PKeyPtr key) : cert_(std::move(cert)), key_(std::move(key)) {}

// Copies share the same certificate and key objects by taking new references, not by duplicating
// them; copying an empty Credential gives an empty one.
Credential::Credential(const Credential& other) : cert_(other.certRef()), key_(other.keyRef()) {}

// Reassigning the wrappers releases the previous references; the self-check skips the needless
// take-and-release.
Credential& Credential::operator=(const Credential& other) {
    if (this != &other) {
        cert_ = other.certRef();
        key_ = other.keyRef();
    }
    return *this;
}

// Takes an extra reference before wrapping, so cert_ and the returned pointer each own one
// reference; an empty credential yields an empty pointer.
halvard::X509Ptr Credential::certRef() const {
    if (cert_) X509_up_ref(cert_.get());
    return halvard::X509Ptr(cert_.get());
}

// Same scheme as certRef, for the private key.
halvard::PKeyPtr Credential::keyRef() const {
    if (key_) EVP_PKEY_up_ref(key_.get());
    return halvard::PKeyPtr(key_.get());
}

std::string Credential::certPem() const {
    halvard::BioPtr bio = memBio();
    check(PEM_write_bio_X509(bio.get(), cert_.get()), "PEM_write_bio_X509");
    return bioText(bio.get());
}

std::string Credential::certDer() const {
    halvard::BioPtr bio = memBio();
    check(i2d_X509_bio(bio.get(), cert_.get()), "i2d_X509_bio");
    return bioText(bio.get());
}

// No cipher or password is passed, so the PEM key is written unencrypted.
std::string Credential::keyPem() const {
    halvard::BioPtr bio = memBio();
    check(PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr), "PEM key");
    return bioText(bio.get());
}

std::string Credential::keyDer() const {
    halvard::BioPtr bio = memBio();
    check(i2d_PrivateKey_bio(bio.get(), key_.get()), "DER key");
    return bioText(bio.get());
}

// Each writer serializes in memory first and then overwrites the file through writeBytes.
void Credential::writeCertPem(const std::string& path) const { writeBytes(path, certPem()); }
void Credential::writeCertDer(const std::string& path) const { writeBytes(path, certDer()); }
void Credential::writeKeyPem(const std::string& path) const { writeBytes(path, keyPem()); }
void Credential::writeKeyDer(const std::string& path) const { writeBytes(path, keyDer()); }

// The static counter is shared by every Credential in the process. Pool keys 3, 4 and 5 are tried
// in turn, and any key equal to this credential's own key is skipped (EVP_PKEY_eq returns 1 for
// equal). For example, if the issuer holds key 3 and next is 0, key 3 is rejected and key 4 is
// used.
Credential Credential::issue(const CertSpec& spec) const {
    static int next = 0;
    for (;;) {
        halvard::PKeyPtr key = pooledKey(kFirstIssuedKey + (next++ % (kPoolSize - kFirstIssuedKey)));
        if (EVP_PKEY_eq(key.get(), key_.get()) != 1) return issue(spec, std::move(key));
    }
}

Credential Credential::issue(const CertSpec& spec, halvard::PKeyPtr subjectKey) const {
    // The new certificate is signed with this credential's key and names this certificate as
    // issuer; the subject key moves into the result.
    halvard::X509Ptr cert = mint(spec, subjectKey.get(), cert_.get(), key_.get());
    return Credential(std::move(cert), std::move(subjectKey));
}

// ---------------------------------------------------------------------------

halvard::PKeyPtr newRsaKey(int bits) {
    // Each call generates a fresh key, which is slow at 2048 bits and is why the pool exists.
    halvard::PKeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key) failPkiKit("EVP_RSA_gen");
    return key;
}

namespace {

// Pool keys are kept in the build tree, so that the many test processes of
// one ctest run (and later runs) do not each spend seconds generating them.
// A process that finds a key missing makes it and renames it into place, so
// concurrent writers never leave a half-written file.
halvard::PKeyPtr cachedRsaKey(int index) {
#ifdef OSTROVA_PKI_KEY_DIR
    const std::string dir = OSTROVA_PKI_KEY_DIR;
    // Each pool slot has its own file, key-<index>.pem, in the configured directory.
    const std::string path = dir + "/key-" + std::to_string(index) + ".pem";
    if (FILE* f = fopen(path.c_str(), "rb")) {
        halvard::PKeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
        fclose(f);
        // An unreadable or corrupt file falls through to regeneration. The error queue is cleared
        // so the stale parse error does not turn up in a later failure message.
        if (key) return key;
        ERR_clear_error();
    }
    halvard::PKeyPtr key = newRsaKey(2048);
    // The mkdir result is ignored, since the directory usually exists already.
    mkdir(dir.c_str(), 0700);
    // The temporary name carries the process id, so concurrent writers never share a file. On any
    // write or rename failure the temporary file is removed, and the fresh key is still returned
    // because the cache only saves time.
    std::string tmp = path + "." + std::to_string(getpid());
    if (FILE* f = fopen(tmp.c_str(), "wb")) {
        bool ok = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        ok = fclose(f) == 0 && ok;
        if (!ok || rename(tmp.c_str(), path.c_str()) != 0) remove(tmp.c_str());
    }
    return key;
#else
    (void)index;
    // Without a key directory, every process generates its own pool keys.
    return newRsaKey(2048);
#endif
}

}  // namespace

// The index wraps into 0..5 even when negative: -1 gives ((-1 % 6) + 6) % 6 = 5, and 8 gives 2.
// The mutex serializes the lazy fill so a slot is generated at most once per process. Each caller
// gets a new reference, while the pool keeps its own for the life of the process.
halvard::PKeyPtr pooledKey(int index) {
    static std::mutex lock;
    static halvard::PKeyPtr pool[kPoolSize];
    std::lock_guard<std::mutex> guard(lock);
    int i = ((index % kPoolSize) + kPoolSize) % kPoolSize;
    if (!pool[i]) pool[i] = cachedRsaKey(i);
    EVP_PKEY_up_ref(pool[i].get());
    return halvard::PKeyPtr(pool[i].get());
}

// The spec is copied so that forcing ca and the default key usage does not alter the caller's
// spec. Roots rotate over keys 0, 1 and 2 with their own counter, and the same key serves as
// subject key and signing key, with no issuer certificate.
Credential makeRoot(const CertSpec& specIn) {
    CertSpec spec = specIn;
    spec.ca = true;
    if (spec.keyUsage == 0) spec.keyUsage = kKeyCertSign | kCrlSign;
    static int next = 0;
    halvard::PKeyPtr key = pooledKey(next++ % kFirstIssuedKey);
    halvard::X509Ptr cert = mint(spec, key.get(), nullptr, key.get());
    return Credential(std::move(cert), std::move(key));
}

Credential makeRoot(const std::string& commonName) {
    CertSpec spec;
    // C is written as a PrintableString; O and CN use the default UTF8String type.
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", commonName}};
    spec.notBefore = time(nullptr) - 10 * 86400;
    spec.notAfter = time(nullptr) + 3650 * 86400;
    return makeRoot(spec);
}

// pathLength 0 lets this CA issue only end-entity certificates; its key comes from issue's
// rotation over keys 3 to 5.
Credential makeIntermediate(const Credential& issuer, const std::string& commonName) {
    CertSpec spec;
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", commonName}};
    spec.ca = true;
    spec.pathLength = 0;
    spec.keyUsage = kKeyCertSign | kCrlSign;
    spec.notBefore = time(nullptr) - 5 * 86400;
    spec.notAfter = time(nullptr) + 1825 * 86400;
    return issuer.issue(spec);
}

// A spec is returned rather than a credential so that tests can change fields before calling
// issue. CN is the surname followed by the given name, and the only key usage is non-repudiation,
// marked critical.
CertSpec signerSpec(const std::string& givenName, const std::string& surname, const std::string& fiscalCode) {
    CertSpec spec;
    spec.subject = {
        {"C", "IT", V_ASN1_PRINTABLESTRING},
        {"O", "Ostrova Test"},
        {"SN", surname},
        {"GN", givenName},
        {"serialNumber", fiscalCode, V_ASN1_PRINTABLESTRING},
        {"CN", surname + " " + givenName},
        {"dnQualifier", "12345678", V_ASN1_PRINTABLESTRING},
    };
    spec.keyUsage = kNonRepudiation;
    spec.keyUsageCritical = true;
    spec.dateOfBirth = "19800229000000Z";
    spec.qcStatements = qc::statements({qc::compliance(), qc::sscd()});
    return spec;
}

// The validity and the random serial keep their defaults. The subject is only CN=localhost, so
// host and IP matching rely on the three SAN entries.
Credential makeServer(const Credential& issuer) {
    CertSpec spec;
    spec.subject = {{"CN", "localhost"}};
    spec.keyUsage = kDigitalSignature | kKeyEncipherment;
    spec.keyUsageCritical = true;
    spec.extendedKeyUsage = {"serverAuth"};
    spec.altNames = {{AltName::Dns, "localhost"}, {AltName::Ip, "127.0.0.1"}, {AltName::Ip, "::1"}};
    return issuer.issue(spec);
}

// Every call makes a new root, and since roots rotate over keys, two consecutive calls get anchors
// with the same name but different keys. The signer is an end-entity certificate whose key usage
// stays critical by default.
DatabaseSigning makeDatabaseSigning() {
    Credential anchor = makeRoot("Ostrova Root Database CA");
    CertSpec spec;
    spec.subject = {{"C", "IT", V_ASN1_PRINTABLESTRING}, {"O", "Ostrova Test"}, {"CN", "Ostrova Root Database Signer"}};
    spec.keyUsage = kDigitalSignature | kNonRepudiation;
    spec.extendedKeyUsage = {"emailProtection"};
    Credential signer = anchor.issue(spec);
    return DatabaseSigning{std::move(anchor), std::move(signer)};
}

// timegm reads the fields as UTC regardless of the process time zone, and out-of-range fields are
// normalized, so a day of 32 rolls into the next month.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Writes the PEM blocks in the order given, which callers keep as leaf first.
void writeChainPem(const std::string& path, const std::vector<const Credential*>& chain) {
    std::string all;
    for (const Credential* c : chain) all += c->certPem();
    writeBytes(path, all);
}

// PEM is tried first and DER second. The error queue is cleared between the two so that a PEM miss
// on DER input does not leave a stale error for a later failure message.
halvard::X509Ptr certFromBytes(const std::string& bytes) {
    halvard::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    halvard::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        ERR_clear_error();
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    }
    if (!cert) failPkiKit("certificate bytes");
    return cert;
}

halvard::X509Ptr loadCert(const std::string& path) { return certFromBytes(readBytes(path)); }

// Uses the same PEM-then-DER fallback as certFromBytes; d2i_AutoPrivateKey works out the key's
// encoding from the bytes themselves.
halvard::PKeyPtr loadKey(const std::string& path) {
    std::string bytes = readBytes(path);
    halvard::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    halvard::PKeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) {
        ERR_clear_error();
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(bytes.size())));
    }
    if (!key) failPkiKit("key " + path);
    return key;
}

}  // namespace testkit
