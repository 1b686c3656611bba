// The signer walk against the plain one it replaces: every counter-signer
// decoded whole out of its parent's attribute, recursively. Both must give
// the same records, in the same order, from the same signer infos, for the
// envelopes other producers wrote and for the kit's parallel, counter-signed
// and hostile shapes, at every capacity that cuts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelope/envelope_loader.h"
#include "envelope_kit.h"
#include "pki_kit.h"
#include "temp_dir.h"
#include "envelope/signer_walk.h"

namespace {

namespace env = testkit::envelope;
namespace der = testkit::der;
using halvard::SignerInfoPtr;
using halvard::envelope::SignerWalk;

// DER-encodes a signer info with a buffer that OpenSSL allocates and the caller frees. A failed
// encoding (size 0 or less) gives an empty string. Used to compare two signer infos byte for byte.
std::string encoded(PKCS7_SIGNER_INFO* info) {
    unsigned char* bytes = nullptr;
    const int size = i2d_PKCS7_SIGNER_INFO(info, &bytes);
    std::string out = size > 0 ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(size)) : "";
    OPENSSL_free(bytes);
    return out;
}

// One record of the reference walk. parent is the record index of the signer it counter-signs, or
// -1 for a top-level signer. position is its place among its siblings. attribute is the index of
// the unsigned attribute it was decoded from, or -1 at top level.
struct Reference {
    PKCS7_SIGNER_INFO* info;
    int parent;
    int position;
    int attribute;
};

// The first way: recursion, each counter-signer decoded whole and kept.
void referenceWalk(PKCS7_SIGNER_INFO* info, int parent, int position, int attribute, int capacity,
                   std::vector<Reference>* out, std::vector<halvard::SignerInfoPtr>* kept) {
    // The walk stops appending once capacity records exist, so it is cut in pre-order. With
    // capacity 1, only the first top-level signer is recorded, and none of its counter-signers.
    if (static_cast<int>(out->size()) >= capacity) return;
    // The index is taken before the children are pushed. The children record it as their parent,
    // so a parent index is always smaller than its children's.
    const int self = static_cast<int>(out->size());
    out->push_back({info, parent, position, attribute});
    // next counts only the counter-signers that decoded. An attribute that held no SignerInfo
    // therefore leaves no gap in the positions.
    int next = 0;
    // Unsigned attributes are visited in their stored order, and i becomes the attribute index of
    // any counter-signer found in them.
    for (int i = 0; i < X509at_get_attr_count(info->unauth_attr); ++i) {
        X509_ATTRIBUTE* a = X509at_get_attr(info->unauth_attr, i);
        // Attributes of another type, or with no value, are skipped. Only value 0 is read below,
        // so the second value of a two-valued countersignature attribute gives no record here.
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(a)) != NID_pkcs9_countersignature || X509_ATTRIBUTE_count(a) < 1)
            continue;
        ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(a, 0);
        // A value that is not a SEQUENCE, such as the INTEGER that branchedEnvelope stores under
        // the countersignature type, is skipped.
        if (value == nullptr || value->type != V_ASN1_SEQUENCE) continue;
        const unsigned char* cursor = value->value.sequence->data;
        halvard::SignerInfoPtr child(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, value->value.sequence->length));
        if (!child) continue;
        // kept owns each decoded child, so the info pointers stored in Reference outlive this
        // call. The vector moves only the smart pointers, so get() stays valid when it grows.
        kept->push_back(std::move(child));
        // Recursing before the next attribute makes the order depth-first: a child's whole subtree
        // precedes its next sibling.
        referenceWalk(kept->back().get(), self, next++, i, capacity, out, kept);
        // This check is needed after each subtree too, because a deep child can fill the capacity.
        if (static_cast<int>(out->size()) >= capacity) return;
    }
}

// Copies the bytes of an octet string; null gives an empty string, so two missing values compare
// equal.
std::string bytesOf(const ASN1_OCTET_STRING* value) {
    return value == nullptr ? ""
                            : std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                          static_cast<size_t>(ASN1_STRING_length(value)));
}

// Builds the expected records with referenceWalk over every top-level signer, then runs
// flattenSigners at the same capacity. It requires the same count, then the same index, parent,
// position, attribute and signature value for each record.
void expectSameWalk(const halvard::envelope::LoadedEnvelope& loaded, int capacity) {
    PKCS7* envelope = loaded.pkcs7();
    ASSERT_NE(envelope, nullptr);
    std::vector<Reference> expected;
    std::vector<halvard::SignerInfoPtr> kept;
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(envelope);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i)
        referenceWalk(sk_PKCS7_SIGNER_INFO_value(signers, i), -1, i, -1, capacity, &expected, &kept);

    // The records array is exactly capacity long; every caller passes a positive capacity.
    std::vector<TOLM_SIGNER> records(static_cast<size_t>(capacity));
    SignerWalk walk;
    ASSERT_EQ(
        halvard::envelope::flattenSigners(halvard::envelope::topLevelSigners(loaded), records.data(), capacity, &walk),
        static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Reference& want = expected[i];
        const SignerWalk::Entry& got = walk.entries[i];
        EXPECT_EQ(records[i].Index, static_cast<int>(i));
        // TopLevel is 1 exactly when the reference gave no parent.
        EXPECT_EQ(records[i].TopLevel, want.parent < 0 ? 1 : 0);
        EXPECT_EQ(records[i].Position, want.position);
        EXPECT_EQ(records[i].ParentIndex, want.parent);
        EXPECT_EQ(got.parent, want.parent);
        EXPECT_EQ(got.attribute, want.attribute);
        // The same signer: the same signature value, and for a
        // counter-signer the same encoding where the walk found it.
        EXPECT_EQ(bytesOf(halvard::envelope::signatureValue(got.info)), bytesOf(want.info->enc_digest));
        if (want.parent < 0) continue;
        // A counter-signer's entry holds no pkcs7 signer info. Its identity is checked by decoding
        // the bytes the walk points at.
        EXPECT_EQ(got.info.pkcs7, nullptr);
        const unsigned char* cursor = got.encoding.data;
        halvard::SignerInfoPtr whole(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, static_cast<long>(got.encoding.size)));
        ASSERT_TRUE(whole);
        // Re-encoding both decoded signer infos compares them byte for byte.
        EXPECT_EQ(encoded(whole.get()), encoded(want.info));
        // A counter-signer's path is one step longer than its parent's path.
        EXPECT_EQ(halvard::envelope::pathOf(walk, static_cast<int>(i)).size(),
                  halvard::envelope::pathOf(walk, want.parent).size() + 1);
    }
}

// One root and two signers issued by it. The test keeps a static instance, so the keys are made
// once for every source.
struct Pki {
    testkit::Credential root = testkit::makeRoot("Walk Root");
    testkit::Credential alice = root.issue(testkit::signerSpec("Alice", "Rossi", "TINIT-ROSSI"));
    testkit::Credential bruno = root.issue(testkit::signerSpec("Bruno", "Bianchi", "TINIT-BIANCHI"));
};

// Two signers; the first with a chain of three and, beside it, a
// counter-signer of its own; a countersignature attribute of two values;
// attributes that hold no SignerInfo, between the good ones.
halvard::PKCS7Ptr branchedEnvelope(const Pki& pki) {
    env::EnvelopeSpec spec;
    spec.content = "rami";
    spec.signers = {&pki.alice, &pki.bruno};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    // Adds a chain of three counter-signatures by Bruno; the final argument is passed to the kit
    // as is.
    env::attachCounterSignatureChain(p7.get(), pki.bruno, 3, 100);
    PKCS7_SIGNER_INFO* first = env::signerInfos(p7.get())[0];
    // The PKCS#9 countersignature attribute type, used below for attributes that the walk must
    // skip or read only in part.
    const std::string counterOid = der::oid("1.2.840.113549.1.9.6");
    // A countersignature attribute whose only value is an INTEGER, placed ahead of the good
    // attributes on the first signer.
    env::pushUnsignedAttribute(first, der::seq(counterOid + der::set(der::integer(7))));
    halvard::SignerInfoPtr beside = env::counterSignature(first, pki.alice);
    halvard::SignerInfoPtr deeper = env::counterSignature(beside.get(), pki.bruno);
    env::attachCounterSignature(beside.get(), deeper.get());
    // deeper goes under beside before beside goes under the first signer, making the nested chain
    // first → beside → deeper.
    env::attachCounterSignature(first, beside.get());
    const std::string second = encoded(env::counterSignature(first, pki.bruno).get());
    // One attribute with two values: a real counter-signature, then a SEQUENCE holding an INTEGER.
    env::pushUnsignedAttribute(first, der::seq(counterOid + der::set(second + der::seq(der::integer(1)))));
    PKCS7_SIGNER_INFO* other = env::signerInfos(p7.get())[1];
    halvard::SignerInfoPtr onOther = env::counterSignature(other, pki.alice);
    env::attachCounterSignature(other, onOther.get());
    // What DER makes of it: the order the reader will see.
    return env::parse(env::der(p7.get()));
}

TEST(SignerWalk, SameRecordsAsDecodingEveryCounterSignerWhole) {
    static const Pki pki;
    struct Source {
        std::string name;
        std::string path;
    };
    testkit::TempDir dir;
    std::vector<Source> sources;
    // The ones a PKCS#7 reader reads (tests/data/interop/README.md).
    for (const char* file :
         {"FD1-FD2-FEA.pdf.p7m", "Signature-C-BES-4.p7m", "Signature-C-HU_MIC-1.p7m", "Signature-CBp-B-1.p7m",
          "CAdES-BpB-att-SHA3_256-SHA256withRSA.p7m", "cades-double-signing-time.p7m", "cades-broken-sig-tst.p7m"})
        sources.push_back({file, std::string(OSTROVA_INTEROP_DIR) + "/" + file});
    testkit::writeFile(dir.file("branched.p7m"), env::der(branchedEnvelope(pki).get()));
    sources.push_back({"kit: branched", dir.file("branched.p7m")});
    {
        // A fresh parse of the branched envelope, so the extra chain goes onto a separate copy of
        // it.
        halvard::PKCS7Ptr chain = env::parse(env::der(branchedEnvelope(pki).get()));
        // Sixty counter-signatures by Alice: longer than even the largest capacity, 50, so every
        // capacity cuts the walk.
        env::attachCounterSignatureChain(chain.get(), pki.alice, 60, 0);
        testkit::writeFile(dir.file("chain.p7m"), env::der(chain.get()));
        sources.push_back({"kit: a chain longer than the capacity", dir.file("chain.p7m")});
    }
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        halvard::envelope::LoadedEnvelope loaded = halvard::envelope::loadRewritableEnvelope(source.path.c_str());
        ASSERT_TRUE(loaded);
        // The loaded envelope must offer the CMS view as well as the PKCS#7 view that
        // expectSameWalk uses.
        ASSERT_NE(loaded.cms(), nullptr);
        // 50 holds every tree except the long chain; the small capacities cut the trees at
        // different depths and between siblings.
        for (const int capacity : {50, 1, 2, 3, 5, 8}) {
            SCOPED_TRACE(capacity);
            expectSameWalk(loaded, capacity);
        }
    }
}

}  // namespace
