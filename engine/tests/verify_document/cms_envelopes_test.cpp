// Envelopes in the forms other suites write, built here at test time, and
// every signature scheme they sign with: which decoder reads each form, the
// records, the content, and each signer's verdict against a reader that is
// not ours (`openssl cms -verify -noverify` for the signers, the counter-
// signature check of the cms kit for the counter-signers).
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cms_kit.h"
#include "envelope/envelope_loader.h"
#include "halvard.h"
#include "pki_kit.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

namespace der = testkit::der;
using testkit::Credential;

// Builds CMS signed-data envelopes at test time and holds the verifier to outside readers on each.
// The forms test takes an envelope from `openssl cms -sign`, splits it into SignedData fields,
// edits and reassembles them, and checks the decoder chosen, the records and the extracted
// content. The scheme and fault tests assemble signer infos with buildSigner, nest counter-signers
// through unsigned attributes, wrap them with signedEnvelope and require each SignatureOk to match
// openssl or the cms kit's counter-signature check. Credentials come from one shared Pki; kDate,
// the clock read once at start-up, is the time of every verification.
const int64_t kDate = static_cast<int64_t>(time(nullptr));

// Joins parts from index from to the end, in order; a from at or past the end gives an empty
// string. Callers use it to rebuild a constructed value's body from its children.
std::string concat(const std::vector<std::string>& parts, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) out += parts[i];
    return out;
}

// The SignedData fields of a DER envelope, and the envelope again from them.
std::vector<std::string> signedDataFields(const std::string& envelope) {
    // Walks ContentInfo, then its second child (the [0] wrapper), then that wrapper's first child
    // (the SignedData SEQUENCE), and returns the SignedData's children; at() throws
    // std::out_of_range when the input lacks that shape.
    return der::children(der::children(der::children(envelope).at(1)).at(0));
}
std::string envelopeOf(const std::vector<std::string>& fields) {
    // Inverse of signedDataFields: wraps the fields in a SignedData SEQUENCE, a [0] and a
    // ContentInfo of the signedData type, so an edited field list becomes a whole envelope again.
    return der::seq(der::oid("1.2.840.113549.1.7.2") + der::tlv(0xA0, der::seq(concat(fields))));
}

// One-shot hash of data with md; the result holds exactly the digest size, e.g. 32 bytes for
// SHA-256 and 64 for SHA-512. Throws rather than return a short or empty value.
std::string digestOf(const EVP_MD* md, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) throw std::runtime_error("digest");
    return std::string(reinterpret_cast<char*>(out), size);
}

// Copies an i2d_* output buffer into a string and releases it with OPENSSL_free, so callers hold
// no OpenSSL memory afterwards; a non-positive size, which i2d_* returns on failure, throws.
std::string owned(unsigned char* bytes, int size) {
    if (size <= 0) throw std::runtime_error("i2d");
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
    OPENSSL_free(bytes);
    return out;
}

// ---- signers of our own making, for every scheme ------------------------

enum class Scheme { pkcs1, pssSalt32Sha256, pssSalt64Sha512, pssHashNotDigest, ecdsaP256 };

// Label for SCOPED_TRACE only; the trailing return covers values outside the enum.
const char* nameOf(Scheme scheme) {
    switch (scheme) {
        case Scheme::pkcs1:
            return "PKCS#1 v1.5";
        case Scheme::pssSalt32Sha256:
            return "PSS salt 32 SHA-256";
        case Scheme::pssSalt64Sha512:
            return "PSS salt 64 SHA-512";
        case Scheme::pssHashNotDigest:
            return "PSS SHA-512 under a SHA-256 digest";
        case Scheme::ecdsaP256:
            return "ECDSA P-256";
    }
    return "";
}

// The digest algorithm the signer info names, and the hash its signature uses.
const EVP_MD* digestAlgorithmOf(Scheme scheme) {
    // Only the SHA-512 PSS scheme names SHA-512 as its digest algorithm. pssHashNotDigest gets
    // SHA-256 here but SHA-512 from signatureHashOf, so for that scheme the signer info's digest
    // algorithm and the PSS hash disagree.
    return scheme == Scheme::pssSalt64Sha512 ? EVP_sha512() : EVP_sha256();
}
const EVP_MD* signatureHashOf(Scheme scheme) {
    return scheme == Scheme::pssSalt64Sha512 || scheme == Scheme::pssHashNotDigest ? EVP_sha512() : EVP_sha256();
}
bool isPss(Scheme scheme) {
    return scheme == Scheme::pssSalt32Sha256 || scheme == Scheme::pssSalt64Sha512 || scheme == Scheme::pssHashNotDigest;
}
// Only pssSalt32Sha256 gets 32 and every other scheme gets 64; the value is read only when isPss
// holds.
int saltOf(Scheme scheme) { return scheme == Scheme::pssSalt32Sha256 ? 32 : 64; }

// AlgorithmIdentifier for md: OBJ_obj2txt with no_name 1 yields the dotted OID, which der::oid
// encodes, followed by explicit NULL parameters (05 00).
std::string algorithm(const EVP_MD* md) {
    char text[80];
    OBJ_obj2txt(text, sizeof text, OBJ_nid2obj(EVP_MD_get_type(md)), 1);
    return der::seq(der::oid(text) + der::fromHex("05 00"));
}

// Signature algorithm field of the signer info: ECDSA with SHA-256 and no parameters,
// rsaEncryption with NULL for PKCS#1, or RSASSA-PSS with [0] hash, [1] MGF1 over that same hash
// and [2] salt length, matching what sign() applies. For pssSalt64Sha512 that is SHA-512, MGF1
// with SHA-512 and salt 64.
std::string signatureAlgorithm(Scheme scheme) {
    if (scheme == Scheme::ecdsaP256) return der::seq(der::oid("1.2.840.10045.4.3.2"));
    if (!isPss(scheme)) return der::seq(der::oid("1.2.840.113549.1.1.1") + der::fromHex("05 00"));
    const std::string hash = algorithm(signatureHashOf(scheme));
    return der::seq(der::oid("1.2.840.113549.1.1.10") +
                    der::seq(der::tlv(0xA0, hash) + der::tlv(0xA1, der::seq(der::oid("1.2.840.113549.1.1.8") + hash)) +
                             der::tlv(0xA2, der::integer(saltOf(scheme)))));
}

// Signs data with key, hashing with signatureHashOf(scheme) inside EVP_DigestSign. For PSS the
// padding, salt length and MGF1 hash go on the key context that EVP_DigestSignInit hands back,
// after init and before signing. The first EVP_DigestSign call only reports the maximum size; the
// string is then trimmed to the size actually written, which for ECDSA can be smaller.
std::string sign(EVP_PKEY* key, Scheme scheme, const std::string& data) {
    halvard::EvpMdCtxPtr context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyContext = nullptr;
    if (!context || EVP_DigestSignInit(context.get(), &keyContext, signatureHashOf(scheme), nullptr, key) != 1)
        throw std::runtime_error("EVP_DigestSignInit");
    if (isPss(scheme) && (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) <= 0 ||
                          EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, saltOf(scheme)) <= 0 ||
                          EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, signatureHashOf(scheme)) <= 0))
        throw std::runtime_error("PSS parameters");
    size_t size = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (EVP_DigestSign(context.get(), nullptr, &size, bytes, data.size()) != 1) throw std::runtime_error("size");
    std::string signature(size, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(&signature[0]), &size, bytes, data.size()) != 1)
        throw std::runtime_error("EVP_DigestSign");
    signature.resize(size);
    return signature;
}

// Attribute ::= SEQUENCE { type, SET OF values }; values is one or more already-encoded values,
// joined into the SET as given.
std::string attribute(const std::string& dottedType, const std::string& values) {
    return der::seq(der::oid(dottedType) + der::set(values));
}

// One signer info for buildSigner. who must be non-null; keyIdentifier picks the subject key
// identifier form of the signer id over issuer and serial; each tamper flag spoils one part after
// it is computed; twoSigningCertificates adds one attribute twice.
struct SignerSpec {
    const Credential* who = nullptr;
    bool keyIdentifier = false;
    Scheme scheme = Scheme::pkcs1;
    bool tamperSignature = false;
    bool tamperMessageDigest = false;
    bool twoSigningCertificates = false;
};

// A signer info of spec over what it signs (the content, or its parent's
// signature value for a counter-signer, which carries no contentType).
struct BuiltSigner {
    std::string fields;  // everything before the unsigned attributes
    std::string signature;
    // Closes the signer info, adding the unsigned attributes as [1] only when some are given, so a
    // signer with none carries no empty [1].
    std::string with(const std::string& unsignedAttributes = "") const {
        return der::seq(fields + (unsignedAttributes.empty() ? "" : der::tlv(0xA1, unsignedAttributes)));
    }
};

// The messageDigest attribute is the hash of signedBytes under the scheme's digest algorithm, and
// the signature covers the signed attributes. A counter-signer is passed its parent's signature
// value as signedBytes and gets no contentType attribute. Throws when keyIdentifier is set and the
// certificate has no subject key identifier.
BuiltSigner buildSigner(const SignerSpec& spec, const std::string& signedBytes, bool counter) {
    X509* cert = spec.who->cert();
    std::string sid;
    if (spec.keyIdentifier) {
        const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(cert);
        if (keyId == nullptr) throw std::runtime_error("no subject key identifier");
        sid = der::tlv(0x80, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)),
                                         static_cast<size_t>(ASN1_STRING_length(keyId))));
    } else {
        unsigned char* name = nullptr;
        unsigned char* serial = nullptr;
        const int nameSize = i2d_X509_NAME(X509_get_issuer_name(cert), &name);
        const std::string issuer = owned(name, nameSize);
        const int serialSize = i2d_ASN1_INTEGER(X509_get0_serialNumber(cert), &serial);
        sid = der::seq(issuer + owned(serial, serialSize));
    }
    const EVP_MD* md = digestAlgorithmOf(spec.scheme);
    std::string digest = digestOf(md, signedBytes);
    // Flips the low bit of the first digest byte before signing, so the signature over the
    // attributes stays valid and only the digest comparison fails.
    if (spec.tamperMessageDigest) digest[0] = static_cast<char>(digest[0] ^ 1);
    std::string attributes;
    if (!counter) attributes += attribute("1.2.840.113549.1.9.3", der::oid("1.2.840.113549.1.7.1"));
    // A fixed signing time, the same in every signer info built here.
    attributes += attribute("1.2.840.113549.1.9.5", der::tlv(0x17, "261217100000Z"));
    attributes += attribute("1.2.840.113549.1.9.4", der::octets(digest));
    // The value holds a SHA-256 hash of the signer's DER certificate; appending it twice yields
    // the duplicated attribute the fault table calls signingCertificateV2 twice.
    if (spec.twoSigningCertificates) {
        const std::string v2 =
            attribute("1.2.840.113549.1.9.16.2.47",
                      der::seq(der::seq(der::seq(der::octets(digestOf(EVP_sha256(), spec.who->certDer()))))));
        attributes += v2 + v2;
    }
    BuiltSigner built;
    // Signs the attributes encoded as a SET, while the stored copy below is tagged [0]; a verifier
    // must re-tag the stored bytes to recompute what was signed.
    built.signature = sign(spec.who->key(), spec.scheme, der::set(attributes));
    // Flips a bit of byte 10 after signing, so digest and attributes stay intact but the signature
    // value no longer matches. The tampered bytes are what is kept, so a counter-signer built over
    // built.signature signs what is stored.
    if (spec.tamperSignature) built.signature[10] = static_cast<char>(built.signature[10] ^ 1);
    // Version 3 goes with the subject key identifier and 1 with issuer and serial. The order is
    // version, sid, digestAlgorithm, [0] signed attributes, signatureAlgorithm, signature, with
    // [1] left for with() to append.
    built.fields = der::integer(spec.keyIdentifier ? 3 : 1) + sid + algorithm(md) + der::tlv(0xA0, attributes) +
                   signatureAlgorithm(spec.scheme) + der::octets(built.signature);
    return built;
}

// Wraps a complete signer info as the sole value of a counter-signature attribute, to be passed to
// BuiltSigner::with as an unsigned attribute.
std::string counterSignatureAttribute(const std::string& signerInfo) {
    return attribute("1.2.840.113549.1.9.6", signerInfo);
}

// Attached id-data signed data with one signer info.
std::string signedEnvelope(const std::string& content, const std::string& digestAlgorithm,
                           const std::vector<const Credential*>& certs, const std::string& signerInfo) {
    // Certificates are concatenated in DER into [0]; with an empty list the [0] is still written,
    // empty. The SignedData has version 3, one digest algorithm, id-data content as an OCTET
    // STRING in [0], no revocation data and one signer info.
    std::string certificates;
    for (const Credential* c : certs) certificates += c->certDer();
    return envelopeOf({der::integer(3), der::set(digestAlgorithm),
                       der::seq(der::oid("1.2.840.113549.1.7.1") + der::tlv(0xA0, der::octets(content))),
                       der::tlv(0xA0, certificates), der::set(signerInfo)});
}

// Root plus two end-entity credentials it issues: rsa, issued without a key argument, and ec,
// whose P-256 key is generated in the lambda and handed to issue.
struct Pki {
    Credential root = testkit::makeRoot("Forme Root");
    Credential rsa = root.issue(testkit::signerSpec("Anna", "Rossi", "TINIT-ROSSI"));
    Credential ec = root.issue(testkit::signerSpec("Bruno", "Bianchi", "TINIT-BIANCHI"), [] {
        halvard::PKeyPtr key(EVP_EC_gen("P-256"));
        if (!key) throw std::runtime_error("EVP_EC_gen");
        return key;
    }());
};

// Built on first use and kept for the process, so key generation and issuance happen once across
// every test here.
const Pki& pki() {
    static const Pki instance;
    return instance;
}

// One Tolm_VerifyDocument call: its return value, which these tests read as the number of records
// filled, the 20 records, and the content it wrote (empty when no file was written).
struct Verified {
    int result = 0;
    std::vector<TOLM_SIGNER> records;
    std::string content;
};

// Runs the verifier on path with capacity 20 and kDate as the time, writing the content into the
// temp dir. The error queue is cleared first so the check below blames only errors this call
// leaves behind.
Verified verifyFile(const testkit::TempDir& dir, const std::string& path) {
    Verified out;
    out.records.resize(20);
    const std::string content = dir.file("verified.content");
    ERR_clear_error();
    out.result = Tolm_VerifyDocument(nullptr, path.c_str(), content.c_str(), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, 20, kDate, out.records.data());
    // Whatever the crypto library refused on the way stays inside.
    EXPECT_EQ(ERR_peek_error(), 0u);
    // Reads the content back only if the verifier created the file; otherwise it stays empty and
    // the content comparisons fail.
    out.content = testkit::fileExists(content) ? testkit::readFile(content) : "";
    return out;
}

// Reference verdict for top-level signers: -noverify skips certificate chain checking, so the exit
// code reflects only signatures and digests; -binary writes the content unchanged for a byte
// comparison.
testkit::ProgramResult opensslVerify(const std::string& path, const std::string& contentOut) {
    return testkit::runProgram(
        {"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER", "-in", path, "-out", contentOut});
}

// ---- the forms ----------------------------------------------------------

TEST(CmsForms, EveryFormReadsWithItsDecoder) {
    testkit::TempDir dir;
    const Pki& keys = pki();
    keys.rsa.writeCertPem(dir.file("signer.pem"));
    keys.rsa.writeKeyPem(dir.file("signer.key"));
    // Several hundred lines of content, shared by every form signed below.
    std::string content = "Contenuto in forma CMS.\n";
    for (int i = 0; i < 600; ++i) content += "riga " + std::to_string(i) + " del contenuto firmato\n";
    testkit::writeFile(dir.file("content"), content);
    // Signs the content with openssl into signed.p7m, each call overwriting the last, and returns
    // the bytes; extra appends options such as -keyid or -econtent_type.
    auto opensslSign = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {"openssl",
                                         "cms",
                                         "-sign",
                                         "-binary",
                                         "-nodetach",
                                         "-outform",
                                         "DER",
                                         "-in",
                                         dir.file("content"),
                                         "-signer",
                                         dir.file("signer.pem"),
                                         "-inkey",
                                         dir.file("signer.key"),
                                         "-out",
                                         dir.file("signed.p7m")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        testkit::runProgramOrThrow(argv);
        return testkit::readFile(dir.file("signed.p7m"));
    };
    const std::string plain = opensslSign({});
    const std::vector<std::string> fields = signedDataFields(plain);  // version, algorithms, content, [0], signers
    // Without revocation data openssl writes five SignedData fields; the edits below index them by
    // that layout, so the test stops here if the layout differs.
    ASSERT_EQ(fields.size(), 5u);

    // Revocation entries of the other format, with both OCSP identifiers.
    std::vector<std::string> withOcsp = fields;
    // Inserts a [1] revocation field at index 4, before the signer infos, holding two other-format
    // entries tagged [1]; their format OIDs are the two OCSP identifiers and their bodies are
    // placeholder SEQUENCEs.
    withOcsp.insert(withOcsp.begin() + 4,
                    der::tlv(0xA1, der::tlv(0xA1, der::oid("1.3.6.1.5.5.7.16.2") + der::seq(der::integer(0))) +
                                       der::tlv(0xA1, der::oid("1.3.6.1.5.5.7.48.1.1") + der::seq(der::integer(1)))));
    // An attribute certificate and another format among the certificates.
    std::vector<std::string> withChoices = fields;
    // Keeps the real certificate first and appends a [2] and a [3] choice after it, so the
    // signer's certificate is still found.
    withChoices[3] = der::tlv(0xA0, concat(der::children(fields[3])) + der::tlv(0xA2, der::integer(2)) +
                                        der::tlv(0xA3, der::oid("1.2.3.4") + der::octets("altro")));
    // The content carried PKCS#7-style: a SignedData as the [0] itself.
    std::vector<std::string> structured = fields;
    // Replaces the encapsulated content info with a ContentInfo whose [0] holds a SignedData
    // SEQUENCE built from the fields directly, instead of an OCTET STRING.
    structured[2] = der::seq(der::oid("1.2.840.113549.1.7.2") + der::tlv(0xA0, der::seq(concat(fields, 0))));

    struct Form {
        const char* name;
        std::string bytes;
        bool cms;  // which decoder reads it
        int signatureOk;
    };
    // Each row gives the decoder that should load the bytes and the expected SignatureOk. -stream
    // yields BER with indefinite lengths; the -econtent_type rows change only the declared content
    // type, while the content stays an OCTET STRING.
    const std::vector<Form> forms = {
        {"issuer and serial, DER", plain, true, 1},
        {"signer named by subject key identifier", opensslSign({"-keyid"}), true, 1},
        {"OCSP entries among the revocation data", envelopeOf(withOcsp), true, 1},
        {"attribute and other certificate choices", envelopeOf(withChoices), true, 1},
        {"signedData carried as an OCTET STRING", opensslSign({"-econtent_type", "1.2.840.113549.1.7.2"}), true, 1},
        {"envelopedData carried as an OCTET STRING", opensslSign({"-econtent_type", "1.2.840.113549.1.7.3"}), true, 1},
        {"digestedData carried as an OCTET STRING", opensslSign({"-econtent_type", "1.2.840.113549.1.7.5"}), true, 1},
        {"TSTInfo content", opensslSign({"-econtent_type", "1.2.840.113549.1.9.16.1.4"}), true, 1},
        {"BER, indefinite lengths, constructed content", opensslSign({"-stream"}), true, 1},
        {"trailing bytes", plain + "coda dopo la busta\n", true, 1},
        // Read by the PKCS#7 decoder alone; what it signs is not this content.
        {"content carried PKCS#7-style", envelopeOf(structured), false, 0},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string path = dir.file("form.p7m");
        testkit::writeFile(path, form.bytes);
        {
            halvard::envelope::LoadedEnvelope loaded = halvard::envelope::loadEnvelope(path.c_str());
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded.cms() != nullptr, form.cms);
        }
        const Verified got = verifyFile(dir, path);
        ASSERT_EQ(got.result, 1);
        EXPECT_EQ(got.records[0].TopLevel, 1);
        EXPECT_EQ(got.records[0].CertFound, 1);
        EXPECT_EQ(got.records[0].SignatureOk, form.signatureOk);
        // The PKCS#7-only form has no reference reader, so its content is not compared.
        if (!form.cms) continue;  // openssl cms refuses it too
        const testkit::ProgramResult reference = opensslVerify(path, dir.file("reference.content"));
        EXPECT_EQ(reference.exitCode, 0) << reference.output;
        // The verifier's extracted content must equal, byte for byte, what openssl writes for the
        // same file.
        EXPECT_EQ(got.content, testkit::readFile(dir.file("reference.content")));
    }
}

// ---- the signature schemes ----------------------------------------------

struct SchemeRow {
    bool keyIdentifier;
    Scheme scheme;
};

TEST(CmsSignatures, EveryVerdictAgreesWithAnIndependentReader) {
    testkit::TempDir dir;
    const Pki& keys = pki();
    const std::string content = "Un contenuto per ogni schema di firma.\n";
    std::vector<SchemeRow> rows;
    // Ten rows: both signer-id forms for each of the five schemes.
    for (const bool keyIdentifier : {false, true})
        for (const Scheme scheme : {Scheme::pkcs1, Scheme::pssSalt32Sha256, Scheme::pssSalt64Sha512,
                                    Scheme::pssHashNotDigest, Scheme::ecdsaP256})
            rows.push_back({keyIdentifier, scheme});

    for (const SchemeRow& row : rows) {
        SCOPED_TRACE(std::string(row.keyIdentifier ? "key identifier, " : "issuer and serial, ") + nameOf(row.scheme));
        SignerSpec spec;
        // ECDSA needs the EC credential; every RSA scheme uses the RSA one.
        spec.who = row.scheme == Scheme::ecdsaP256 ? &keys.ec : &keys.rsa;
        spec.keyIdentifier = row.keyIdentifier;
        spec.scheme = row.scheme;
        // A signer, its counter-signer and one beneath that, all alike.
        const BuiltSigner top = buildSigner(spec, content, false);
        const BuiltSigner counter = buildSigner(spec, top.signature, true);
        const BuiltSigner nested = buildSigner(spec, counter.signature, true);
        const std::string info =
            top.with(counterSignatureAttribute(counter.with(counterSignatureAttribute(nested.with()))));
        const std::string path = dir.file("scheme.p7m");
        testkit::writeFile(path, signedEnvelope(content, algorithm(digestAlgorithmOf(row.scheme)), {spec.who}, info));

        const Verified got = verifyFile(dir, path);
        // One record each for top, counter and nested, in that order.
        ASSERT_EQ(got.result, 3);
        EXPECT_EQ(got.content, content);
        // openssl's decision on the top signer sets the expected record; the next check pins that
        // it refuses only the scheme whose PSS hash differs from its digest algorithm.
        const int topReference = opensslVerify(path, "/dev/null").exitCode == 0 ? 1 : 0;
        EXPECT_EQ(got.records[0].SignatureOk, topReference);
        EXPECT_EQ(topReference, row.scheme == Scheme::pssHashNotDigest ? 0 : 1);

        const testkit::ProgramResult counters = testkit::cms::checkCounterSignatures(path);
        // Paths printed by the kit's counter-signature check: the first counter-signer, then the
        // one beneath it, each followed by ok or BAD.
        const std::vector<std::string> lines = {"signer 0 > attribute 0 value 0",
                                                "signer 0 > attribute 0 value 0 > attribute 0 value 0"};
        for (size_t level = 0; level < lines.size(); ++level) {
            SCOPED_TRACE(lines[level]);
            // Record level+1 is the counter-signer at that depth, and its parent is the record
            // above it, index 0 for the first.
            const TOLM_SIGNER& record = got.records[level + 1];
            EXPECT_EQ(record.ParentIndex, static_cast<int>(level));
            EXPECT_EQ(record.CertFound, 1);
            const bool good = counters.output.find(lines[level] + " ok\n") != std::string::npos;
            // Requires one of the two verdicts to be printed, so a missing line is not read as
            // BAD.
            EXPECT_TRUE(good || counters.output.find(lines[level] + " BAD") != std::string::npos) << counters.output;
            EXPECT_EQ(record.SignatureOk, good ? 1 : 0) << counters.output;
            // Counter-signers fail only under the mismatched PSS scheme, as the top signer does.
            EXPECT_EQ(good, row.scheme != Scheme::pssHashNotDigest) << counters.output;
        }
    }
}

TEST(CmsSignatures, FaultsGiveTheVerdictOpensslGives) {
    testkit::TempDir dir;
    const Pki& keys = pki();
    const std::string content = "Un contenuto con un difetto.\n";
    struct Fault {
        const char* name;
        SignerSpec spec;
        bool certificateLeftOut;
    };
    // Every fault uses the RSA key with PSS salt 32 over SHA-256; the flags pick the fault.
    auto specOf = [&](bool keyIdentifier, bool signature, bool digest, bool twoCertificates) {
        SignerSpec spec;
        spec.who = &keys.rsa;
        spec.keyIdentifier = keyIdentifier;
        spec.scheme = Scheme::pssSalt32Sha256;
        spec.tamperSignature = signature;
        spec.tamperMessageDigest = digest;
        spec.twoSigningCertificates = twoCertificates;
        return spec;
    };
    // openssl refuses the top signer in all five rows. Leaving out the certificate writes an empty
    // certificates field, so no certificate in the envelope matches the signer id.
    const std::vector<Fault> faults = {
        {"tampered signature", specOf(false, true, false, false), false},
        {"tampered messageDigest", specOf(true, false, true, false), false},
        {"missing certificate, key identifier", specOf(true, false, false, false), true},
        {"missing certificate, issuer and serial", specOf(false, false, false, false), true},
        {"signingCertificateV2 twice", specOf(false, false, false, true), false},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const SignerSpec& spec = fault.spec;
        // A counter-signer beneath, named the other way, tampered alike.
        const SignerSpec counterSpec = specOf(!spec.keyIdentifier, spec.tamperSignature, false, false);
        const BuiltSigner top = buildSigner(spec, content, false);
        // Signed over top.signature as stored, which is the tampered value in the
        // tampered-signature row.
        const BuiltSigner counter = buildSigner(counterSpec, top.signature, true);
        const std::string path = dir.file("fault.p7m");
        const std::vector<const Credential*> certs =
            fault.certificateLeftOut ? std::vector<const Credential*>{} : std::vector<const Credential*>{&keys.rsa};
        testkit::writeFile(path, signedEnvelope(content, algorithm(EVP_sha256()), certs,
                                                top.with(counterSignatureAttribute(counter.with()))));
        const Verified got = verifyFile(dir, path);
        // Two records: the top signer and its counter-signer.
        ASSERT_EQ(got.result, 2);
        const testkit::ProgramResult reference = opensslVerify(path, "/dev/null");
        EXPECT_NE(reference.exitCode, 0) << reference.output;
        EXPECT_EQ(got.records[0].SignatureOk, 0);
        EXPECT_EQ(got.records[0].CertFound, fault.certificateLeftOut ? 0 : 1);
        EXPECT_EQ(got.records[1].CertFound, fault.certificateLeftOut ? 0 : 1);
        // Without a certificate the counter-signature check has no key to verify with, so only
        // CertFound is compared.
        if (fault.certificateLeftOut) continue;
        const testkit::ProgramResult counters = testkit::cms::checkCounterSignatures(path);
        // The verifier's counter-signer verdict must match the kit's exit status, and that status
        // is failure only in the tampered-signature row.
        EXPECT_EQ(got.records[1].SignatureOk, counters.exitCode == 0 ? 1 : 0) << counters.output;
        EXPECT_EQ(counters.exitCode == 0, !fault.spec.tamperSignature) << counters.output;
    }
}

}  // namespace
