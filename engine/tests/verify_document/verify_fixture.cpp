/*
 * Calls Tolm_VerifyDocument with a record buffer that ends in guard records filled with a byte
 * pattern. It reports the result, whether any guard byte changed, the records within the capacity,
 * and the content file if one was written. signerTree parses the envelope's DER and walks each
 * top-level signer and its countersigners depth first into Nodes. Those Nodes are named through
 * namesBySerial's map from serial text to common name. recordTree turns the first result records
 * into the same Node shape, so a test can compare what the file holds with what the engine
 * reported.
 */
#include "verify_fixture.h"

#include <openssl/bn.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

namespace verifytest {

namespace {
constexpr unsigned char kPattern = 0xA5;
// Records appended after the capacity; any byte in them that loses kPattern shows a write past the
// capacity.
constexpr int kGuardRecords = 2;

// Hex text of the serial through a BIGNUM; empty when the conversion fails. Both signerTree and
// namesBySerial key on this text.
std::string serialText(const ASN1_INTEGER* serial) {
    halvard::BigNumPtr bn(ASN1_INTEGER_to_BN(serial, nullptr));
    char* hex = bn ? BN_bn2hex(bn.get()) : nullptr;
    std::string text = hex != nullptr ? hex : "";
    OPENSSL_free(hex);
    return text;
}

// A signer is pushed before its countersigners, so each parent index is smaller than its
// children's. Only countersignature attributes that decode take a position, so skipped ones leave
// no gap. A serial missing from names stays as the node's name.
void walk(PKCS7_SIGNER_INFO* info, int parent, int position, const std::map<std::string, std::string>& names,
          std::vector<Node>* out) {
    const std::string serial = serialText(info->issuer_and_serial->serial);
    auto found = names.find(serial);
    out->push_back(Node{found != names.end() ? found->second : serial, parent, position});
    const int self = static_cast<int>(out->size()) - 1;
    int childPosition = 0;
    for (int i = 0; i < X509at_get_attr_count(info->unauth_attr); ++i) {
        X509_ATTRIBUTE* a = X509at_get_attr(info->unauth_attr, i);
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(a)) != NID_pkcs9_countersignature) continue;
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(a, 0);
        if (value == nullptr || value->type != V_ASN1_SEQUENCE) continue;
        const unsigned char* cursor = value->value.sequence->data;
        halvard::SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, value->value.sequence->length));
        if (counter) walk(counter.get(), self, childPosition++, names, out);
    }
}
}  // namespace

Outcome verify(const std::string& envelopePath, int64_t date, int capacity, const std::string& contentPath) {
    Outcome outcome;
    // Capacity 50 gives 52 slots; a capacity of zero or less gives only the two guard slots.
    const size_t slots = static_cast<size_t>(capacity > 0 ? capacity : 0) + kGuardRecords;
    std::vector<TOLM_SIGNER> buffer(slots);
    memset(buffer.data(), kPattern, slots * sizeof(TOLM_SIGNER));
    const std::string content = contentPath.empty() ? envelopePath + ".content" : contentPath;
    // A fresh file each time: rewriting a truncated file makes ext4 flush it
    // on close, which thousands of cases would wait for.
    if (contentPath.empty()) unlink(content.c_str());
    outcome.result = Tolm_VerifyDocument("ignored", envelopePath.c_str(), content.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, capacity, date, buffer.data());
    const size_t used = slots - kGuardRecords;
    const auto* guard = reinterpret_cast<const unsigned char*>(buffer.data() + used);
    for (size_t i = 0; i < kGuardRecords * sizeof(TOLM_SIGNER); ++i)
        if (guard[i] != kPattern) outcome.guardIntact = false;
    // Copies the whole capacity whatever the result, pattern bytes included.
    outcome.records.assign(buffer.begin(), buffer.begin() + static_cast<long>(used));
    outcome.contentWritten = testkit::fileExists(content);
    if (outcome.contentWritten) outcome.content = testkit::readFile(content);
    return outcome;
}

std::string writeEnvelope(const testkit::TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    // Removed first so the file is new rather than rewritten.
    unlink(path.c_str());
    testkit::writeFile(path, bytes);
    return path;
}

std::vector<Node> signerTree(const std::string& der, const std::map<std::string, std::string>& names) {
    halvard::PKCS7Ptr p7 = testkit::envelope::parse(der);
    std::vector<Node> out;
    std::vector<PKCS7_SIGNER_INFO*> top = testkit::envelope::signerInfos(p7.get());
    for (size_t i = 0; i < top.size(); ++i) walk(top[i], -1, static_cast<int>(i), names, &out);
    return out;
}

std::map<std::string, std::string> namesBySerial(const std::vector<const Credential*>& holders) {
    std::map<std::string, std::string> names;
    for (const Credential* c : holders) {
        char cn[256] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(c->cert()), NID_commonName, cn, sizeof cn);
        // A later credential with the same serial replaces the earlier name; cn stays empty when
        // the subject has no common name.
        names[serialText(X509_get0_serialNumber(c->cert()))] = cn;
    }
    return names;
}

std::vector<Node> recordTree(const Outcome& outcome) {
    std::vector<Node> out;
    // result is taken as the count of filled records and must not exceed the capacity.
    for (int i = 0; i < outcome.result; ++i) {
        const TOLM_SIGNER& r = outcome.records[static_cast<size_t>(i)];
        out.push_back(Node{commonName(r), r.ParentIndex, r.Position});
    }
    return out;
}

// strnlen keeps a field with no terminator within its array.
std::string commonName(const TOLM_SIGNER& record) {
    return std::string(record.SignerCert.CommonName,
                       strnlen(record.SignerCert.CommonName, sizeof record.SignerCert.CommonName));
}

}  // namespace verifytest
