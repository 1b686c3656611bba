// Tolm_CounterSignDocument: counter-signatures of top-level signers and of
// counter-signers at any depth, beside earlier ones, on our envelopes and
// on other producers'; every signature checked afterwards by openssl cms
// (signers) and countersig_check.py (counter-signatures).
#include <algorithm>

#include "envelope_kit.h"
#include "signing_fixture.h"
#include "write_limit.h"

namespace signingtest {
namespace {

namespace kit = testkit::envelope;

// Tests the counter-signing call. Envelopes are either signed by the engine or assembled with the
// envelope kit, which attaches counter-signatures and certificates by hand. A card key then
// counter-signs one entry of the verifier's flattened record list, chosen by index, and each
// result is checked three ways: openssl cms for the top-level signers, the external checker for
// every counter-signature, and our verifier for the records. recordOf turns a surname into that
// index, so targets are chosen by who signed rather than by position. The later tests cover
// refusals: digest selector, PIN, engine not started, targets outside the list, capacity, failed
// writes and card faults, each leaving no output.
const std::string kCounterSignedContent = "Delibera n. 42\n" + std::string(2000, 'd');

// The record (of a verification) whose signer has this surname; -1 if none.
int recordOf(const std::vector<TOLM_SIGNER>& records, const std::string& surname) {
    // Returns the record's Index field, not its position in the vector; with duplicate surnames
    // the first match in list order wins.
    for (const auto& record : records)
        if (surname == record.SignerCert.SurName) return record.Index;
    // Callers ASSERT_GE on the result before using it as an index, so a missing surname stops the
    // test instead of indexing with -1.
    return -1;
}

// Returns the signer info's own DER, used to find its bytes unchanged inside a written envelope.
std::string derOf(PKCS7_SIGNER_INFO* info) {
    unsigned char* bytes = nullptr;
    // i2d allocates the buffer itself when given a null pointer; it is copied into the string and
    // then released with OPENSSL_free.
    int n = i2d_PKCS7_SIGNER_INFO(info, &bytes);
    // A failed encoding gives a negative n, which becomes an empty string; callers assert
    // non-empty before searching with it.
    std::string der(reinterpret_cast<char*>(bytes), static_cast<size_t>(n > 0 ? n : 0));
    OPENSSL_free(bytes);
    return der;
}

// How many lines of the checker's output say "ok", and whether none is bad.
int goodCounterSignatures(const testkit::ProgramResult& checked) {
    int good = 0;
    size_t at = 0;
    // Counts every " ok\n" in the checker's output; stepping one byte past each match keeps the
    // next find from landing on the same one.
    while ((at = checked.output.find(" ok\n", at)) != std::string::npos) {
        ++good;
        ++at;
    }
    // A non-zero checker exit gives -1, so an expected count can never match a run the checker
    // rejected.
    return checked.exitCode == 0 ? good : -1;
}

// Every kit-built envelope in this file carries the same content, so only the signers differ
// between them.
kit::EnvelopeSpec spec(std::vector<const Credential*> signers) {
    kit::EnvelopeSpec spec;
    spec.content = kCounterSignedContent;
    spec.signers = std::move(signers);
    return spec;
}

class CounterSignDocumentTest : public SigningTest {
protected:
    // Signs with digest selector 1 into a fixed "signed.p7m", so a second call in one test
    // overwrites the first. EXPECT rather than ASSERT lets the test go on and fail on the missing
    // file.
    std::string signedEnvelope(const CardKey& key = cards().rsa2048) {
        const std::string output = dir.file("signed.p7m");
        EXPECT_EQ(sign(Call(&key, file("content.txt", kCounterSignedContent), output, 1)), TOLM_OK);
        return output;
    }

    // Every signature of the envelope holds: the signers by openssl cms
    // against our root (with -cades when they are all ours), every
    // counter-signature by the checker, all the records by our verifier
    // (records < 0: any number of them). The number of counter-signatures.
    int checkAll(const std::string& path, bool cades, int records) {
        // cades selects openssl's -cades check, which only passes when every signer was made by
        // our engine.
        auto signers = opensslVerify(path, cades);
        EXPECT_EQ(signers.exitCode, 0) << signers.output;
        auto counters = testkit::cms::checkCounterSignatures(path);
        EXPECT_EQ(counters.exitCode, 0) << counters.output;
        Verified ours = verifyDocument(path);
        // A negative count skips the size check for envelopes whose record count may vary.
        if (records >= 0) {
            EXPECT_EQ(ours.records.size(), static_cast<size_t>(records));
        }
        for (const auto& record : ours.records) EXPECT_EQ(record.SignatureOk, 1) << "record " << record.Index;
        // Returns the checker's count of good counter-signatures, or -1 when the checker failed.
        return goodCounterSignatures(counters);
    }

    // Software credentials issued by the test root sign only through the kit, never through the
    // engine; the surname is what recordOf later looks up.
    Credential softwareSigner(const std::string& surname) const {
        return world.root.issue(testkit::signerSpec("Carlo", surname, "CRLXXX70A01H501X"));
    }
};

TEST_F(CounterSignDocumentTest, CounterSignaturesAtEveryDepthBesideEarlierOnes) {
    start();
    const std::string first = signedEnvelope();
    const std::string once = dir.file("once.p7m");
    const std::string twice = dir.file("twice.p7m");
    const std::string nested = dir.file("nested.p7m");

    std::vector<TOLM_SIGNER> records;
    // Target 0 is the sole top-level signer; the records out-parameter is filled with the
    // verifier's view of the input.
    ASSERT_EQ(counterSign(Call(&world.rsa4096, first, once, 1), 0, &records), TOLM_OK);
    // The records show the list as it was: one signer.
    EXPECT_EQ(records[0].Index, 0);
    EXPECT_EQ(records[0].TopLevel, 1);
    EXPECT_EQ(records[0].ParentIndex, -1);
    EXPECT_EQ(records[1].Index, 0);
    EXPECT_EQ(records[1].TopLevel, 0);
    // Two records (the signer and its new counter-signer) and one good counter-signature.
    EXPECT_EQ(checkAll(once, true, 2), 1);

    // A second one goes beside the first, SHA-1 this time.
    ASSERT_EQ(counterSign(Call(&world.second, once, twice, 0), 0), TOLM_OK);
    // A third record but still one top-level signer: both counter-signatures hang from it.
    EXPECT_EQ(checkAll(twice, true, 3), 2);
    auto envelope = readEnvelope(twice);
    // Both counter-signatures sit as siblings in the top signer's unsigned attributes, none
    // nested.
    EXPECT_EQ(counterSignatureCount(kit::signerInfos(envelope.get())[0]), 2);

    // A counter-signature of a counter-signature.
    Verified before = verifyDocument(twice);
    // The first record with surname Bianchi; index 0 is the top-level signer, so the record must
    // be at index 1 or later, that is a counter-signer.
    const int target = recordOf(before.records, "Bianchi");
    ASSERT_GE(target, 1);
    // The card's counter-signature goes beneath that counter-signer, one level deeper.
    ASSERT_EQ(counterSign(Call(&world.rsa2048, twice, nested, 1), target), TOLM_OK);
    EXPECT_EQ(checkAll(nested, true, 4), 3);
    Verified after = verifyDocument(nested);
    // Looked up again in the output's records, since indices there may differ from the input's.
    const int bianchi = recordOf(after.records, "Bianchi");
    int under = 0;
    // The bianchi >= 0 guard stops top-level records (ParentIndex -1) from being counted if the
    // lookup failed.
    for (const auto& record : after.records) under += record.ParentIndex == bianchi && bianchi >= 0;
    EXPECT_EQ(under, 1);
}

TEST_F(CounterSignDocumentTest, DeepTargetRewritesItsAncestorsAndKeepsTheRest) {
    // Two signers; the first counter-signed twice, its first counter-signer
    // counter-signed again: five records.
    const Credential a = softwareSigner("Alfa"), b = softwareSigner("Beta"), c1 = softwareSigner("Uno"),
                     c2 = softwareSigner("Due"), c3 = softwareSigner("Tre");
    // Tree built here: Alfa → {Uno → {Due}, Tre}, plus a second top-level signer Beta.
    auto envelope = kit::makeEnvelope(spec({&a, &b}));
    PKCS7_SIGNER_INFO* top = kit::signerInfos(envelope.get())[0];
    auto first = kit::counterSignature(top, c1);
    auto deeper = kit::counterSignature(first.get(), c2);
    kit::attachCounterSignature(first.get(), deeper.get());
    kit::attachCounterSignature(top, first.get());
    auto third = kit::counterSignature(top, c3);
    kit::attachCounterSignature(top, third.get());
    // The counter-signers' certificates go into the envelope's certificate set so that checker and
    // verifier can find them by issuer and serial.
    for (const Credential* holder : {&c1, &c2, &c3}) kit::addCertificate(envelope.get(), *holder);
    const std::string input = file("five.p7m", kit::der(envelope.get()));

    start();
    // Not -cades: these signers were made by the kit, not by our engine.
    EXPECT_EQ(checkAll(input, false, 5), 3);
    Verified before = verifyDocument(input);
    const int target = recordOf(before.records, "Due");
    ASSERT_GE(target, 0);
    const std::string output = dir.file("six.p7m");
    // Due is the deepest record, so Due, Uno and Alfa all have to be rewritten to hold the new
    // counter-signature.
    ASSERT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), target), TOLM_OK);
    EXPECT_EQ(checkAll(output, false, 6), 4);

    Verified after = verifyDocument(output);
    const int mine = recordOf(after.records, "Bianchi");
    ASSERT_GE(mine, 0);
    // Walks ParentIndex upward: ours → Due → Uno → a top-level record, matching the path the new
    // signature was inserted along.
    const TOLM_SIGNER& parent = after.records[static_cast<size_t>(after.records[mine].ParentIndex)];
    EXPECT_STREQ(parent.SignerCert.SurName, "Due");
    const TOLM_SIGNER& grandparent = after.records[static_cast<size_t>(parent.ParentIndex)];
    EXPECT_STREQ(grandparent.SignerCert.SurName, "Uno");
    EXPECT_EQ(after.records[static_cast<size_t>(grandparent.ParentIndex)].TopLevel, 1);
    // The other top-level signer is untouched, byte for byte.
    auto original = readEnvelope(input);
    // signerOf finds Beta's signer info by its credential; its unchanged DER must appear somewhere
    // in the output file.
    const std::string beta = derOf(signerOf(original.get(), b));
    ASSERT_FALSE(beta.empty());
    EXPECT_NE(testkit::readFile(output).find(beta), std::string::npos);

    // A counter-signer that has one already gets a second beside it: after
    // it, whatever DER's order of the two, and the first as it was.
    const std::string besideDue = dir.file("seven.p7m");
    // recordOf runs on the input's records, which is the list the call's target index refers to.
    ASSERT_EQ(counterSign(Call(&world.rsa2048, input, besideDue, 1), recordOf(before.records, "Uno")), TOLM_OK);
    EXPECT_EQ(checkAll(besideDue, false, 6), 4);
    auto changed = readEnvelope(besideDue);
    PKCS7_SIGNER_INFO* alfa = signerOf(changed.get(), a);
    ASSERT_NE(alfa, nullptr);
    int checkedUno = 0;
    // Each unsigned attribute value of Alfa is a counter-signature's DER, decoded again to see who
    // signed it.
    for (int i = 0; i < X509at_get_attr_count(alfa->unauth_attr); ++i) {
        const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(X509at_get_attr(alfa->unauth_attr, i), 0);
        ASSERT_NE(value, nullptr);
        const unsigned char* cursor = value->value.sequence->data;
        halvard::SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, value->value.sequence->length));
        ASSERT_TRUE(counter);
        // The counter-signer's certificate is looked up in the envelope by issuer and serial;
        // anything that is not Uno (such as Tre) is skipped.
        if (X509_cmp(c1.cert(),
                     X509_find_by_issuer_and_serial(changed->d.sign->cert, counter->issuer_and_serial->issuer,
                                                    counter->issuer_and_serial->serial)) != 0)
            continue;
        ++checkedUno;
        // Uno now has two counter-signature attributes: Due's, carried over, and the card's.
        ASSERT_EQ(counterSignatureCount(counter.get()), 2);
        // Attribute 0 must be Due's bytes exactly as built; attribute 1 is identified as the
        // card's by certificate serial alone.
        const ASN1_TYPE* first = X509_ATTRIBUTE_get0_type(X509at_get_attr(counter->unauth_attr, 0), 0);
        const ASN1_TYPE* last = X509_ATTRIBUTE_get0_type(X509at_get_attr(counter->unauth_attr, 1), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->value.sequence->data),
                              static_cast<size_t>(first->value.sequence->length)),
                  derOf(deeper.get()));
        cursor = last->value.sequence->data;
        halvard::SignerInfoPtr ours(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, last->value.sequence->length));
        ASSERT_TRUE(ours);
        EXPECT_EQ(
            ASN1_INTEGER_cmp(ours->issuer_and_serial->serial, X509_get0_serialNumber(world.rsa2048.identity.cert())),
            0);
    }
    // Exactly one of Alfa's counter-signers is Uno, so the checks inside the loop really ran.
    EXPECT_EQ(checkedUno, 1);
}

TEST_F(CounterSignDocumentTest, OtherValuesOfAMultiValuedAttributeSurvive) {
    // Another producer's countersignature attribute with two values: the
    // flattening shows its first value; counter-signing that one must keep
    // the second.
    const Credential a = softwareSigner("Alfa"), c1 = softwareSigner("Uno"), c2 = softwareSigner("Due");
    auto envelope = kit::makeEnvelope(spec({&a}));
    PKCS7_SIGNER_INFO* top = kit::signerInfos(envelope.get())[0];
    auto one = kit::counterSignature(top, c1);
    auto two = kit::counterSignature(top, c2);
    const std::string oneDer = derOf(one.get()), twoDer = derOf(two.get());
    namespace der = testkit::der;
    // One countersignature attribute holding both values in its SET, where
    // kit::attachCounterSignature would give one attribute per value.
    kit::pushUnsignedAttribute(top, der::seq(der::oid("1.2.840.113549.1.9.6") + der::set(oneDer + twoDer)));
    kit::addCertificate(envelope.get(), c1);
    kit::addCertificate(envelope.get(), c2);
    const std::string input = file("multi.p7m", kit::der(envelope.get()));

    start();
    // The verifier lists only one of the two values, yet the checker verifies both.
    EXPECT_EQ(checkAll(input, false, 2), 2);
    Verified before = verifyDocument(input);
    ASSERT_EQ(before.records.size(), 2u);
    const std::string shown = before.records[1].SignerCert.SurName;
    // Whichever value the verifier did not show is the one that must come through untouched.
    const std::string& hiddenDer = shown == "Uno" ? twoDer : oneDer;
    const std::string output = dir.file("out.p7m");
    // Target 1 is the counter-signer the verifier shows.
    ASSERT_EQ(counterSign(Call(&world.rsa2048, input, output, 1), 1), TOLM_OK);
    // Both values and the new counter-signature of the first verify; the
    // second value is the same bytes as before. (DER sorts the values, so
    // which one the flattening shows first may change.)
    EXPECT_EQ(checkAll(output, false, -1), 3);
    // The hidden value's DER must still appear byte for byte in the output.
    EXPECT_NE(testkit::readFile(output).find(hiddenDer), std::string::npos);
}

// The same counter-signer named by subject key identifier: version 3 and
// the [0] identifier in place of issuer and serial (neither is signed).
std::string namedByKeyIdentifier(PKCS7_SIGNER_INFO* counter, const Credential& signer) {
    const std::string der = derOf(counter);
    // SEQUENCE header, then version, then the issuer-and-serial SEQUENCE.
    auto elementEnd = [&der](size_t at) {
        size_t cursor = at + 1;
        size_t length = static_cast<unsigned char>(der.at(cursor++));
        if (length >= 0x80) {
            const size_t digits = length & 0x7F;
            length = 0;
            for (size_t i = 0; i < digits; ++i) length = (length << 8) | static_cast<unsigned char>(der.at(cursor++));
        }
        return std::make_pair(cursor, cursor + length);
    };
    // The outer SEQUENCE's content start is where its first field, the version, begins.
    const size_t versionAt = elementEnd(0).first;
    const size_t sidAt = elementEnd(versionAt).second;
    // sidAt..sidEnd spans the issuer-and-serial SEQUENCE that is being replaced.
    const size_t sidEnd = elementEnd(sidAt).second;
    const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(signer.cert());
    const std::string ski(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)),
                          static_cast<size_t>(ASN1_STRING_length(keyId)));
    // Version 3, then the key identifier as a primitive [0], then every byte from the end of the
    // old identifier to the end of the outer SEQUENCE, copied unchanged.
    const std::string fields =
        testkit::der::integer(3) + testkit::der::tlv(0x80, ski) + der.substr(sidEnd, elementEnd(0).second - sidEnd);
    // Wrapped as a complete countersignature attribute, ready for pushUnsignedAttribute.
    return testkit::der::seq(testkit::der::oid("1.2.840.113549.1.9.6") + testkit::der::set(testkit::der::seq(fields)));
}

TEST_F(CounterSignDocumentTest, RecordsAreTheVerifiersAndEveryTargetIsTaken) {
    start();
    const Credential uno = softwareSigner("Uno");
    const Credential chiave = softwareSigner("Chiave");
    const Credential tre = softwareSigner("Tre");
    // Tree: Uno → {Chiave by key identifier, Tre → {Uno}}; Uno appears both as top-level signer
    // and as counter-signer.
    halvard::PKCS7Ptr p7 = kit::makeEnvelope(spec({&uno}));
    PKCS7_SIGNER_INFO* top = kit::signerInfos(p7.get())[0];
    // Beside each other under the signer: one named by key identifier, one
    // by issuer and serial with a counter-signer of its own.
    halvard::SignerInfoPtr byKey = kit::counterSignature(top, chiave);
    halvard::SignerInfoPtr byName = kit::counterSignature(top, tre);
    halvard::SignerInfoPtr underName = kit::counterSignature(byName.get(), uno);
    kit::attachCounterSignature(byName.get(), underName.get());
    kit::pushUnsignedAttribute(top, namedByKeyIdentifier(byKey.get(), chiave));
    kit::attachCounterSignature(top, byName.get());
    kit::addCertificate(p7.get(), chiave);
    kit::addCertificate(p7.get(), tre);
    const std::string input = file("mixed.p7m", kit::der(p7.get()));

    const Verified before = verifyDocument(input);
    // The result is the record count: four records.
    ASSERT_EQ(before.result, 4);
    for (const TOLM_SIGNER& record : before.records) EXPECT_EQ(record.SignatureOk, 1) << record.Index;
    // The key-identified counter-signer is listed as a record, not dropped.
    ASSERT_GE(recordOf(before.records, "Chiave"), 1);
    // Every index in the list is tried as the target, each writing its own output file.
    for (int target = 0; target < before.result; ++target) {
        SCOPED_TRACE(target);
        const std::string output = dir.file("out" + std::to_string(target) + ".p7m");
        std::vector<TOLM_SIGNER> records;
        const int result = counterSign(Call(&world.rsa2048, input, output, 1), target, &records);
        // The returned records describe the input as the verifier read it, field for field, not
        // the output being written.
        for (int i = 0; i < before.result; ++i) {
            EXPECT_EQ(records[static_cast<size_t>(i)].Index, before.records[static_cast<size_t>(i)].Index);
            EXPECT_EQ(records[static_cast<size_t>(i)].TopLevel, before.records[static_cast<size_t>(i)].TopLevel);
            EXPECT_EQ(records[static_cast<size_t>(i)].Position, before.records[static_cast<size_t>(i)].Position);
            EXPECT_EQ(records[static_cast<size_t>(i)].ParentIndex, before.records[static_cast<size_t>(i)].ParentIndex);
        }
        // A signer named by key identifier is taken like any other.
        ASSERT_EQ(result, TOLM_OK);
        const Verified after = verifyDocument(output);
        ASSERT_EQ(after.result, 5);
        for (const TOLM_SIGNER& record : after.records) EXPECT_EQ(record.SignatureOk, 1) << record.Index;
        // The new counter-signer (the card's) hangs under the signer chosen.
        const TOLM_SIGNER& chosen = before.records[static_cast<size_t>(target)];
        // The card's record is found by exclusion; it is the only surname not among the three
        // software signers.
        std::vector<const TOLM_SIGNER*> added;
        for (const TOLM_SIGNER& record : after.records) {
            const std::string surname = record.SignerCert.SurName;
            if (surname != "Uno" && surname != "Tre" && surname != "Chiave") added.push_back(&record);
        }
        ASSERT_EQ(added.size(), 1u);
        ASSERT_GE(added[0]->ParentIndex, 0);
        const TOLM_SIGNER& parent = after.records[static_cast<size_t>(added[0]->ParentIndex)];
        EXPECT_STREQ(parent.SignerCert.SurName, chosen.SignerCert.SurName);
        // TopLevel tells the two Uno records apart when the chosen target was one of them.
        EXPECT_EQ(parent.TopLevel, chosen.TopLevel);
    }
}

TEST_F(CounterSignDocumentTest, AnotherProducersCounterSignedEnvelope) {
    start();
    // An envelope made by another producer, read from the interop directory.
    const std::string input = std::string(OSTROVA_INTEROP_DIR) + "/cades-double-signing-time.p7m";
    const std::string output = dir.file("out.p7m");
    ASSERT_EQ(counterSign(Call(&world.rsa2048, input, output, 1), 0), TOLM_OK);
    // No options here, unlike the -cades check for our own envelopes.
    auto signers = testkit::cms::opensslVerify(output, {});
    EXPECT_EQ(signers.exitCode, 0) << signers.output;
    auto counters = testkit::cms::checkCounterSignatures(output);
    // The count of two includes the new counter-signature.
    EXPECT_EQ(goodCounterSignatures(counters), 2) << counters.output;
}

TEST_F(CounterSignDocumentTest, TheCheckerCatchesWhatOpensslLetsThrough) {
    start();
    const std::string output = dir.file("out.p7m");
    ASSERT_EQ(counterSign(Call(&world.rsa4096, signedEnvelope(), output, 1), 0), TOLM_OK);
    // Flip the last byte of the counter-signature's signature value.
    auto envelope = readEnvelope(output);
    // The card's counter-signature is the only unsigned attribute on the first signer.
    X509_ATTRIBUTE* attribute = X509at_get_attr(kit::signerInfos(envelope.get())[0]->unauth_attr, 0);
    ASN1_STRING* value = X509_ATTRIBUTE_get0_type(attribute, 0)->value.sequence;
    const unsigned char* cursor = value->data;
    halvard::SignerInfoPtr counter(d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, value->length));
    ASSERT_NE(counter, nullptr);
    const std::string signature(reinterpret_cast<const char*>(counter->enc_digest->data),
                                static_cast<size_t>(counter->enc_digest->length));
    std::string bytes = testkit::readFile(output);
    // The signature value is located in the raw file bytes, so the envelope is damaged without
    // decoding and re-encoding it.
    size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    bytes[at + signature.size() - 1] ^= 1;
    const std::string broken = file("broken.p7m", bytes);
    // openssl cms still accepts the file: the top signer's signature does not cover unsigned
    // attributes.
    EXPECT_EQ(opensslVerify(broken, true).exitCode, 0);
    auto checked = testkit::cms::checkCounterSignatures(broken);
    // Only the checker verifies counter-signatures, so only it reports the flipped bit.
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.output.find("BAD: signature does not verify"), std::string::npos) << checked.output;
}

// The caller's records may list only the first signers: a target among
// them is still taken, and the output, read back before it is written, keeps
// every record, the ones beyond the list included.
TEST_F(CounterSignDocumentTest, ATargetAmongTheFirstRecordsOfALongerList) {
    start();
    const Credential uno = softwareSigner("Uno");
    const Credential due = softwareSigner("Due");
    const Credential tre = softwareSigner("Tre");
    // A chain Uno → Due → Tre: three records, each the parent of the next.
    halvard::PKCS7Ptr p7 = kit::makeEnvelope(spec({&uno}));
    PKCS7_SIGNER_INFO* top = kit::signerInfos(p7.get())[0];
    halvard::SignerInfoPtr second = kit::counterSignature(top, due);
    halvard::SignerInfoPtr third = kit::counterSignature(second.get(), tre);
    kit::attachCounterSignature(second.get(), third.get());
    kit::attachCounterSignature(top, second.get());
    kit::addCertificate(p7.get(), due);
    kit::addCertificate(p7.get(), tre);
    const std::string input = file("listed.p7m", kit::der(p7.get()));
    ASSERT_EQ(verifyDocument(input).result, 3);
    struct Case {
        int target;
        int capacity;
        int parentOfOurs;  // in the output's records
    };
    // Each case is {target, capacity, expected parent}; the target is always below the capacity,
    // and the card's record in the output has the target's index as its parent.
    const Case cases[] = {{0, 1, 0}, {0, 2, 0}, {1, 2, 1}, {2, 3, 2}, {1, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.target) + " of " + std::to_string(c.capacity));
        const std::string output = dir.file("listed.out.p7m");
        // The output path is shared by all cases, so a file left by an earlier case can't pass
        // this case's checks.
        std::remove(output.c_str());
        // No records array, only a capacity, which caps how many records the call may list.
        ASSERT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), c.target, nullptr, c.capacity), TOLM_OK);
        const Verified after = verifyDocument(output);
        ASSERT_EQ(after.result, 4);
        int ours = -1;
        for (const TOLM_SIGNER& record : after.records) {
            EXPECT_EQ(record.SignatureOk, 1) << record.Index;
            if (std::string(record.SignerCert.SurName) == "Bianchi") ours = record.Index;
        }
        ASSERT_GE(ours, 0);
        // The parent index matching the target shows that the output keeps the input's indices for
        // these records.
        EXPECT_EQ(after.records[static_cast<size_t>(ours)].ParentIndex, c.parentOfOurs);
    }
}

TEST_F(CounterSignDocumentTest, DigestSelectorFirstAndTargetsOutsideTheList) {
    start();
    const std::string input = signedEnvelope();
    struct Case {
        const char* name;
        bool startEngine;
        std::optional<std::string> pin;
        int digest;
        int target;
        int capacity;
        int expected;
    };
    const std::string wrong = "00000000";
    // Selector 2 gives TOLM_BAD_DIGEST before the engine state or PIN is looked at; with selector
    // 1, not-started comes before login. A target equal to the number of records, a negative
    // target, one at or past the capacity, or a capacity of 0 all fail.
    const Case cases[] = {
        {"wrong PIN, selector 2", true, wrong, 2, 0, 50, TOLM_BAD_DIGEST},
        {"selector 2", true, {}, 2, 0, 50, TOLM_BAD_DIGEST},
        {"not started, selector 2", false, {}, 2, 0, 50, TOLM_BAD_DIGEST},
        {"not started", false, {}, 1, 0, 50, TOLM_NOT_STARTED},
        {"wrong PIN", true, wrong, 1, 0, 50, TOLM_LOGIN_REFUSED},
        {"target equal to the number of signers", true, {}, 1, 1, 50, TOLM_FAIL},
        {"negative target", true, {}, 1, -1, 50, TOLM_FAIL},
        {"target beyond the capacity", true, {}, 1, 1, 1, TOLM_FAIL},
        {"capacity 0", true, {}, 1, 0, 0, TOLM_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the engine's started state for itself, whatever the previous case left.
        startIf(c.startEngine);
        const std::string output = dir.file("out.p7m");
        Call call(&world.rsa4096, input, output, c.digest);
        call.pin = c.pin;
        EXPECT_EQ(counterSign(call, c.target, nullptr, c.capacity), c.expected);
        // No refusal leaves any output file.
        EXPECT_FALSE(testkit::fileExists(output));
    }
}

TEST_F(CounterSignDocumentTest, RefusedOutputsAndFailingCards) {
    start();
    const std::string input = signedEnvelope();
    const std::string bytes = testkit::readFile(input);
    // An output path equal to the input is refused, and the input file's bytes stay the same.
    EXPECT_EQ(counterSign(Call(&world.rsa4096, input, input, 1), 0), TOLM_FAIL);
    EXPECT_EQ(testkit::readFile(input), bytes);
    const std::string output = dir.file("out.p7m");
    {
        // Within this scope writes are capped at 4096 bytes, so the output can't be completed; the
        // call fails and no partial file remains.
        WriteLimit limit(4096);
        EXPECT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), 0), TOLM_FAIL);
    }
    EXPECT_FALSE(testkit::fileExists(output));

    auto fault = faultModule("carta");
    start(&fault);
    // The card's C_Sign returns CKR_DEVICE_ERROR for as long as the fault is set.
    fault.failWith("C_Sign", CKR_DEVICE_ERROR);
    EXPECT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), 0), TOLM_FAIL);
    EXPECT_FALSE(testkit::fileExists(output));
    auto counters = fault.counters();
    // Even after the failure, no session stays open and no slot stays logged in.
    EXPECT_EQ(counters.openSessions, 0u);
    EXPECT_EQ(counters.loggedInSlots, 0u);
    fault.clearFault("C_Sign");
    // With the fault cleared the same call succeeds, and the cleanup is checked again after a
    // success.
    EXPECT_EQ(counterSign(Call(&world.rsa4096, input, output, 1), 0), TOLM_OK);
    counters = fault.counters();
    EXPECT_EQ(counters.openSessions, 0u);
    EXPECT_EQ(counters.loggedInSlots, 0u);
}

}  // namespace
}  // namespace signingtest
