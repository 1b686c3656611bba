// Envelope minting of the envelope kit.
#include "envelope_kit.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <vector>

#include "kit_failure.h"

namespace testkit::envelope {
namespace {

using halvard::BioPtr;
using halvard::PKCS7Ptr;

// Never returns, so each check below also works as a guard.
[[noreturn]] void fail(const std::string& what) { throwKitFailure("envelope kit", what); }

// OpenSSL reports success as a positive value; zero or a negative value aborts with what as the
// message.
void check(int ok, const char* what) {
    if (ok <= 0) fail(what);
}

}  // namespace

halvard::PKCS7Ptr makeEnvelope(const EnvelopeSpec& spec) {
    // PKCS7_PARTIAL returns an unfinished structure so signers can be added one by one before
    // PKCS7_final, BINARY signs the content without text translation, and NOSMIMECAP leaves out
    // the capabilities attribute.
    int flags = PKCS7_BINARY | PKCS7_PARTIAL | PKCS7_NOSMIMECAP;
    if (spec.detached) flags |= PKCS7_DETACHED;
    halvard::PKCS7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!p7) fail("PKCS7_sign");
    for (const Credential* signer : spec.signers) {
        // A credential in certificateLeftOut gets PKCS7_NOCERTS for its signer info, so its
        // certificate stays out of the envelope's certificate set.
        const bool leftOut = std::find(spec.certificateLeftOut.begin(), spec.certificateLeftOut.end(), signer) !=
                             spec.certificateLeftOut.end();
        PKCS7_SIGNER_INFO* info = PKCS7_sign_add_signer(p7.get(), signer->cert(), signer->key(), spec.digest,
                                                        flags | (leftOut ? PKCS7_NOCERTS : 0));
        if (info == nullptr) fail("PKCS7_sign_add_signer");
        // Signing keeps a signingTime that is already there.
        if (spec.signingTimeType != 0) {
            // The bytes are stored as given, unchecked, so a test can put any text under any
            // string type and PKCS7_final then uses it instead of the current time.
            ASN1_STRING* when = ASN1_STRING_type_new(spec.signingTimeType);
            if (when == nullptr ||
                ASN1_STRING_set(when, spec.signingTimeText.data(), static_cast<int>(spec.signingTimeText.size())) !=
                    1 ||
                PKCS7_add_signed_attribute(info, NID_pkcs9_signingTime, spec.signingTimeType, when) != 1) {
                // Frees the string before failing; ASN1_STRING_free accepts null.
                ASN1_STRING_free(when);
                fail("signing time");
            }
        }
    }
    // PKCS7_final reads the content from this memory BIO to digest it and, unless detached, to
    // embed it.
    halvard::BioPtr in(BIO_new_mem_buf(spec.content.data(), static_cast<int>(spec.content.size())));
    if (!in) fail("BIO_new_mem_buf");
    check(PKCS7_final(p7.get(), in.get(), flags), "PKCS7_final");
    return p7;
}

// The pointers are borrowed from the envelope and are valid only while it lives and its signer
// stack is unchanged.
std::vector<PKCS7_SIGNER_INFO*> signerInfos(PKCS7* envelope) {
    std::vector<PKCS7_SIGNER_INFO*> out;
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(envelope);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(infos); ++i) out.push_back(sk_PKCS7_SIGNER_INFO_value(infos, i));
    return out;
}

halvard::SignerInfoPtr counterSignature(const PKCS7_SIGNER_INFO* target, const Credential& signer,
                                        const EVP_MD* digest) {
    halvard::SignerInfoPtr si(PKCS7_SIGNER_INFO_new());
    if (!si) fail("PKCS7_SIGNER_INFO_new");
    check(PKCS7_SIGNER_INFO_set(si.get(), signer.cert(), signer.key(), digest), "PKCS7_SIGNER_INFO_set");

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    // enc_digest is target's signature value; its digest becomes the messageDigest attribute, so
    // the counter-signature covers that value, not the content.
    const ASN1_OCTET_STRING* value = target->enc_digest;
    check(EVP_Digest(value->data, static_cast<size_t>(value->length), md, &mdLength, digest, nullptr), "EVP_Digest");
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    if (os == nullptr || ASN1_OCTET_STRING_set(os, md, static_cast<int>(mdLength)) != 1) fail("digest octets");
    check(PKCS7_add_signed_attribute(si.get(), NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, os), "message digest");
    // A null time makes OpenSSL stamp the current time.
    check(PKCS7_add0_attrib_signing_time(si.get(), nullptr), "signing time");
    // Signs the encoded signed attributes, so every signed attribute must already be in place.
    check(PKCS7_SIGNER_INFO_sign(si.get()), "PKCS7_SIGNER_INFO_sign");
    return si;
}

void attachCounterSignature(PKCS7_SIGNER_INFO* target, const PKCS7_SIGNER_INFO* counter) {
    unsigned char* bytes = nullptr;
    // With bytes null, i2d allocates the buffer itself and returns its length.
    const int size = i2d_PKCS7_SIGNER_INFO(const_cast<PKCS7_SIGNER_INFO*>(counter), &bytes);
    if (size <= 0) fail("i2d_PKCS7_SIGNER_INFO");
    halvard::Asn1StringPtr sequence(ASN1_STRING_new());
    if (!sequence) fail("ASN1_STRING_new");
    // set0 hands the buffer to sequence, which frees it.
    ASN1_STRING_set0(sequence.get(), bytes, size);
    // With V_ASN1_SEQUENCE, the string's bytes are taken as the complete encoded value of the
    // attribute.
    X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_create(NID_pkcs9_countersignature, V_ASN1_SEQUENCE, sequence.get());
    if (attribute == nullptr) fail("X509_ATTRIBUTE_create");
    // The attribute owns the string from here on; releasing only after a successful create avoids
    // both a leak and a double free.
    sequence.release();
    if (target->unauth_attr == nullptr) target->unauth_attr = sk_X509_ATTRIBUTE_new_null();
    if (target->unauth_attr == nullptr || sk_X509_ATTRIBUTE_push(target->unauth_attr, attribute) <= 0) {
        X509_ATTRIBUTE_free(attribute);
        fail("push countersignature");
    }
}

void attachCounterSignatureChain(PKCS7* envelope, const Credential& signer, int depth, size_t padding) {
    PKCS7_SIGNER_INFO* first = signerInfos(envelope).at(0);
    std::vector<halvard::SignerInfoPtr> chain;
    const PKCS7_SIGNER_INFO* target = first;
    // Level i counter-signs level i-1: with depth 3, c0 signs first's signature value, c1 signs
    // c0's, and c2 signs c1's.
    for (int i = 0; i < depth; ++i) {
        chain.push_back(counterSignature(target, signer));
        target = chain.back().get();
    }
    // A depth of 0 or less attaches nothing and adds no certificate.
    if (chain.empty()) return;
    // The attribute is unsigned, so adding it after signing leaves every signature valid; padding
    // 1000 gives an OCTET STRING of 1000 'p' bytes.
    if (padding > 0) {
        pushUnsignedAttribute(chain.back().get(), der::seq(der::oid("1.3.6.1.4.1.99999.1") +
                                                           der::set(der::octets(std::string(padding, 'p')))));
    }
    // Once attached, a level is encoded into its parent and freed.
    for (size_t i = chain.size() - 1; i > 0; --i) {
        // With three levels, c2 is encoded into c1, then c1, already carrying c2, into c0.
        attachCounterSignature(chain[i - 1].get(), chain[i].get());
        chain[i].reset();
    }
    // c0, holding the whole chain, goes onto the envelope's signer info last, because attaching
    // encodes a snapshot.
    attachCounterSignature(first, chain[0].get());
    // Lets a verifier find the counter-signer's certificate.
    addCertificate(envelope, signer);
}

void pushUnsignedAttribute(PKCS7_SIGNER_INFO* target, const std::string& attributeDer) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(attributeDer.data());
    X509_ATTRIBUTE* attribute = d2i_X509_ATTRIBUTE(nullptr, &cursor, static_cast<long>(attributeDer.size()));
    if (attribute == nullptr) fail("d2i_X509_ATTRIBUTE");
    if (target->unauth_attr == nullptr) target->unauth_attr = sk_X509_ATTRIBUTE_new_null();
    if (target->unauth_attr == nullptr || sk_X509_ATTRIBUTE_push(target->unauth_attr, attribute) <= 0) {
        X509_ATTRIBUTE_free(attribute);
        fail("push attribute");
    }
}

void addCertificate(PKCS7* envelope, const Credential& holder) {
    check(PKCS7_add_certificate(envelope, holder.cert()), "PKCS7_add_certificate");
}

std::string der(PKCS7* envelope) {
    // The first call, with null output, only measures the size; the second writes into the sized
    // string and advances cursor.
    const int size = i2d_PKCS7(envelope, nullptr);
    if (size <= 0) fail("i2d_PKCS7");
    std::string out(static_cast<size_t>(size), '\0');
    auto* cursor = reinterpret_cast<unsigned char*>(out.data());
    check(i2d_PKCS7(envelope, &cursor), "i2d_PKCS7");
    return out;
}

std::string pem(PKCS7* envelope) {
    halvard::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) fail("BIO_new");
    check(PEM_write_bio_PKCS7(bio.get(), envelope), "PEM_write_bio_PKCS7");
    char* data = nullptr;
    // The data is copied into a std::string before bio, which owns it, is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string base64Text(const std::string& bytes) {
    // 48 bytes make one line of 64 characters.
    std::string out;
    // 64 characters of a full line plus the NUL that EVP_EncodeBlock writes.
    unsigned char line[65];
    // Empty input gives empty text; a final chunk of 10 bytes gives 16 characters with padding.
    for (size_t at = 0; at < bytes.size(); at += 48) {
        const size_t n = std::min<size_t>(48, bytes.size() - at);
        const int written =
            EVP_EncodeBlock(line, reinterpret_cast<const unsigned char*>(bytes.data()) + at, static_cast<int>(n));
        out.append(reinterpret_cast<char*>(line), static_cast<size_t>(written));
        out += '\n';
    }
    return out;
}

halvard::PKCS7Ptr parse(const std::string& der) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    halvard::PKCS7Ptr p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(der.size())));
    if (!p7) fail("d2i_PKCS7");
    return p7;
}

}  // namespace testkit::envelope
