// Tolm_VerifyDocument on envelopes made with OpenSSL directly: the record of
// one signer field by field, parallel and nested counter signers in the
// file's order, tampering, validity at the date, untrusted and imitated
// roots, the three file forms, detached and empty envelopes, the content
// path and the source of the verification date.
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "cert/cert_record.h"
#include "envelope_kit.h"
#include "http_server.h"
#include "net/time_server.h"
#include "rootdb_kit.h"
#include "sntp_responder.h"
#include "verify_fixture.h"

namespace {

using namespace verifytest;
using testkit::CertSpec;
using testkit::TempDir;
namespace env = testkit::envelope;

// The signed content. The tampering test searches for "righe di prova" inside the encoded envelope
// to flip one of its bytes.
const char kContent[] = "Contenuto firmato: righe di prova.\n";

// notBefore and notAfter are passed to the spec unchanged. The surname also forms the TINIT
// identifier.
Credential signer(const Credential& issuer, const std::string& given, const std::string& surname, time_t notBefore = 0,
                  time_t notAfter = 0) {
    CertSpec spec = testkit::signerSpec(given, surname, "TINIT-" + surname);
    spec.notBefore = notBefore;
    spec.notAfter = notAfter;
    return issuer.issue(spec);
}

std::string envelopeDer(const std::vector<const Credential*>& signers, const std::string& content = kContent) {
    env::EnvelopeSpec spec;
    spec.content = content;
    spec.signers = signers;
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    return env::der(p7.get());
}

// Every field the checks write, as one line, for table-style comparisons.
std::string checks(const TOLM_SIGNER& r) {
    const TOLM_CERT& c = r.SignerCert;
    // The fields appear in a fixed order, so that a whole row of results compares as one string,
    // such as kAllGood.
    return "sig " + std::to_string(r.SignatureOk) + " found " + std::to_string(r.CertFound) + " certsign " +
           std::to_string(c.CertSignOk) + " valid " + std::to_string(c.CertValidOk) + " root " +
           std::to_string(c.CertRootOk) + " crl " + std::to_string(c.CrlStatus) + " ocsp " +
           std::to_string(c.OcspStatus) + " ntp " + std::to_string(c.NtpOk);
}

// The signers here name no CRL or OCSP address: the checks run and find
// neither (revoked and good answers: revocation_status_test.cpp).
const std::string kAllGood = "sig 1 found 1 certsign 1 valid 1 root 1 crl -294 ocsp -299 ntp 2";

// Byte scan used to check that reserved fields, unwritten records and unused space hold only
// zeros.
bool allZero(const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Five signers under one root. As a fixture member, the set is rebuilt for every test.
struct Pki {
    Credential root = testkit::makeRoot("Verify Root");
    Credential alice = signer(root, "Alice", "Rossi");
    Credential bruno = signer(root, "Bruno", "Bianchi");
    Credential carla = signer(root, "Carla", "Verdi");
    Credential dario = signer(root, "Dario", "Neri");
    Credential elena = signer(root, "Elena", "Galli");
};

class VerifyDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped unless the build uses a test anchor. Only pki.root is installed as trusted, so
        // every other root is untrusted.
        if (!testkit::rootdb::testAnchorAvailable()) GTEST_SKIP() << "built with a real root database anchor";
        installation = std::make_unique<TrustedInstallation>(std::vector<const Credential*>{&pki.root});
    }
    std::string write(const std::string& name, const std::string& bytes) { return writeEnvelope(dir, name, bytes); }

    Pki pki;
    TempDir dir;
    std::unique_ptr<TrustedInstallation> installation;
};

TEST_F(VerifyDocumentTest, OneSignerFillsEveryField) {
    Outcome out = verify(write("one.p7m", envelopeDer({&pki.alice})));
    ASSERT_EQ(out.result, 1);
    EXPECT_TRUE(out.guardIntact);
    EXPECT_EQ(out.content, kContent);
    const TOLM_SIGNER& r = out.records[0];
    EXPECT_EQ(r.Index, 0);
    EXPECT_EQ(r.TopLevel, 1);
    EXPECT_EQ(r.Position, 0);
    EXPECT_EQ(r.ParentIndex, -1);
    EXPECT_EQ(r.Reserved1, 0);
    EXPECT_EQ(r.Reserved2, 0);
    EXPECT_TRUE(allZero(r.Reserved3, sizeof r.Reserved3));
    // SigningTime is expected all zero for this envelope, like the reserved fields.
    EXPECT_TRUE(allZero(r.SigningTime, sizeof r.SigningTime));
    EXPECT_EQ(checks(r), kAllGood);
    EXPECT_STREQ(r.SignerCert.CommonName, "Rossi Alice");
    EXPECT_STREQ(r.SignerCert.GivenName, "Alice");
    EXPECT_EQ(r.SignerCert.NonRepudiationOnly, 1);

    // The embedded certificate record is the record of the signer's
    // certificate plus the check results, byte for byte (padding included).
    TOLM_CERT expected;
    // The expected record starts from the plain certificate record, then gets the check results
    // that kAllGood describes.
    halvard::cert::fillCertRecord(&expected, pki.alice.cert());
    expected.CertSignOk = expected.CertValidOk = expected.CertRootOk = 1;
    expected.CrlStatus = TOLM_CRL_UNUSABLE;
    expected.OcspStatus = TOLM_OCSP_NO_ADDRESS;
    expected.NtpOk = TOLM_DATE_CALLER;
    EXPECT_EQ(memcmp(&r.SignerCert, &expected, sizeof expected), 0);
}

TEST_F(VerifyDocumentTest, ParallelSignersFollowTheFileOrder) {
    const std::string der = envelopeDer({&pki.alice, &pki.bruno});
    Outcome out = verify(write("two.p7m", der));
    ASSERT_EQ(out.result, 2);
    // The expected tree is read from the encoded bytes, since the encoding, not the order given to
    // the kit, fixes the file order.
    EXPECT_EQ(recordTree(out), signerTree(der, namesBySerial({&pki.alice, &pki.bruno})));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.records[i].Index, i);
        EXPECT_EQ(out.records[i].TopLevel, 1);
        EXPECT_EQ(out.records[i].Position, i);
        EXPECT_EQ(checks(out.records[i]), kAllGood);
    }
}

// Two signers; the first counter-signed twice and its first counter-signer
// counter-signed again. The counter-signers' certificates are in the
// envelope.
std::string counterSignedDer(const Pki& pki, bool wrongTarget = false) {
    env::EnvelopeSpec spec;
    spec.content = kContent;
    spec.signers = {&pki.alice, &pki.bruno};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    std::vector<PKCS7_SIGNER_INFO*> infos = env::signerInfos(p7.get());  // insertion order until encoded
    PKCS7_SIGNER_INFO* alice = infos[0];
    halvard::SignerInfoPtr carla = env::counterSignature(alice, pki.carla);
    halvard::SignerInfoPtr elena = env::counterSignature(carla.get(), pki.elena);
    // Elena goes under Carla before Carla goes under Alice, so the attached Carla already carries
    // her counter-signer.
    env::attachCounterSignature(carla.get(), elena.get());
    env::attachCounterSignature(alice, carla.get());
    // wrongTarget: Dario signs Bruno's signature value but sits under Alice.
    halvard::SignerInfoPtr dario = env::counterSignature(wrongTarget ? infos[1] : alice, pki.dario);
    env::attachCounterSignature(alice, dario.get());
    // The counter-signers' certificates are added to the envelope, so each of them gets CertFound
    // 1.
    for (const Credential* c : {&pki.carla, &pki.dario, &pki.elena}) env::addCertificate(p7.get(), *c);
    return env::der(p7.get());
}

TEST_F(VerifyDocumentTest, CounterSignersFollowTheirSignerDepthFirst) {
    const std::string der = counterSignedDer(pki);
    const auto names = namesBySerial({&pki.alice, &pki.bruno, &pki.carla, &pki.dario, &pki.elena});
    // The tree read from the encoded bytes, used as the expected order whatever order the encoding
    // chose.
    const std::vector<Node> tree = signerTree(der, names);
    ASSERT_EQ(tree.size(), 5u);
    Outcome out = verify(write("counter.p7m", der));
    ASSERT_EQ(out.result, 5);
    EXPECT_TRUE(out.guardIntact);
    EXPECT_EQ(recordTree(out), tree);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const TOLM_SIGNER& r = out.records[i];
        EXPECT_EQ(r.Index, i);
        EXPECT_EQ(r.TopLevel, r.ParentIndex == -1 ? 1 : 0);
        // A parent always comes before its counter-signers in the records.
        EXPECT_LT(r.ParentIndex, i);
        EXPECT_EQ(checks(r), kAllGood);
    }
    // Whatever order the encoding chose: Elena sits right under Carla,
    // Carla and Dario under Alice.
    auto at = [&](const std::string& name) {
        for (int i = 0; i < 5; ++i)
            if (commonName(out.records[i]) == name) return i;
        return -1;
    };
    EXPECT_EQ(out.records[at("Galli Elena")].ParentIndex, at("Verdi Carla"));
    // Depth-first order places Elena immediately after Carla.
    EXPECT_EQ(at("Galli Elena"), at("Verdi Carla") + 1);
    EXPECT_EQ(out.records[at("Verdi Carla")].ParentIndex, at("Rossi Alice"));
    EXPECT_EQ(out.records[at("Neri Dario")].ParentIndex, at("Rossi Alice"));

    // At capacity 3 the result is the first three nodes of the full tree, and the intact guard
    // shows that nothing was written past them.
    Outcome three = verify(write("counter3.p7m", der), kNow, 3);
    ASSERT_EQ(three.result, 3);
    EXPECT_TRUE(three.guardIntact);
    EXPECT_EQ(recordTree(three), std::vector<Node>(tree.begin(), tree.begin() + 3));
}

TEST_F(VerifyDocumentTest, CounterSignatureOverAnotherSignatureFails) {
    Outcome out = verify(write("wrong.p7m", counterSignedDer(pki, true)));
    ASSERT_EQ(out.result, 5);
    for (int i = 0; i < out.result; ++i) {
        const TOLM_SIGNER& r = out.records[i];
        SCOPED_TRACE(commonName(r));
        // Only Dario's signature, made over Bruno's signature value but stored under Alice, fails.
        // His certificate still verifies against the root.
        EXPECT_EQ(r.SignatureOk, commonName(r) == "Neri Dario" ? 0 : 1);
        EXPECT_EQ(r.SignerCert.CertSignOk, 1);
    }
}

TEST_F(VerifyDocumentTest, TamperingBreaksOnlyTheSignature) {
    std::string content = envelopeDer({&pki.alice});
    // Flips the low bit of a byte of the content inside the encoded envelope, leaving its length
    // and structure intact.
    const size_t at = content.find("righe di prova");
    ASSERT_NE(at, std::string::npos);
    content[at] ^= 0x01;

    env::EnvelopeSpec spec;
    spec.content = kContent;
    spec.signers = {&pki.alice};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    // A signing time of another second: the signed attributes no longer
    // match the signature.
    PKCS7_SIGNER_INFO* info = env::signerInfos(p7.get())[0];
    // The signing time is added after the signature was made, so the signed attributes no longer
    // match it.
    ASSERT_EQ(PKCS7_add0_attrib_signing_time(info, ASN1_TIME_set(nullptr, kNow - 3600)), 1);
    const std::string attribute = env::der(p7.get());

    // Both kinds of tampering must change only the signature result; the certificate checks stay
    // as in kAllGood.
    for (const auto& [name, bytes] : {std::pair{"content byte", content}, std::pair{"signed attribute", attribute}}) {
        SCOPED_TRACE(name);
        Outcome out = verify(write("tampered.p7m", bytes));
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(checks(out.records[0]), "sig 0 found 1 certsign 1 valid 1 root 1 crl -294 ocsp -299 ntp 2");
    }
}

TEST_F(VerifyDocumentTest, ValidityIsJudgedAtTheDate) {
    const time_t from = testkit::utc(2021, 3, 1, 12, 0, 0);
    const time_t until = testkit::utc(2023, 3, 1, 12, 0, 0);
    Credential dated = signer(pki.root, "Franca", "Dati", from, until);
    const std::string path = write("dated.p7m", envelopeDer({&dated}));
    struct Case {
        const char* name;
        int64_t date;
        int valid;
    };
    // The validity window includes notBefore and excludes notAfter: until - 1 is valid, while
    // until itself is not. kNow and the second after 1970 both fall outside 2021–2023.
    const Case cases[] = {
        {"before notBefore", from - 1, 0}, {"at notBefore", from, 1},       {"inside", from + 86400, 1},
        {"before notAfter", until - 1, 1}, {"at notAfter", until, 0},       {"after notAfter", until + 1, 0},
        {"expired now", kNow, 0},          {"one second after 1970", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome out = verify(path, c.date);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(out.records[0].SignerCert.CertValidOk, c.valid);
        EXPECT_EQ(out.records[0].SignatureOk, 1);
        EXPECT_EQ(out.records[0].SignerCert.CertRootOk, 1);
        // Every date in the table comes from the caller, and NtpOk records that source.
        EXPECT_EQ(out.records[0].SignerCert.NtpOk, TOLM_DATE_CALLER);
    }
    // The certificate starts a day after kNow and is still not valid at the default date.
    Credential future = signer(pki.root, "Gino", "Futuri", kNow + 86400, kNow + 2 * 86400);
    Outcome out = verify(write("future.p7m", envelopeDer({&future})));
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(checks(out.records[0]), "sig 1 found 1 certsign 1 valid 0 root 1 crl -294 ocsp -299 ntp 2");
}

TEST_F(VerifyDocumentTest, RootOutsideTheDatabase) {
    Credential stranger = testkit::makeRoot("Stranger Root");
    Credential signed_ = signer(stranger, "Ivo", "Esterni");
    Outcome out = verify(write("stranger.p7m", envelopeDer({&signed_})));
    ASSERT_EQ(out.result, 1);
    // An issuer outside the database gives certsign 0 and root 0, and the CRL and OCSP statuses
    // differ from those of a signer under the trusted root.
    EXPECT_EQ(checks(out.records[0]), "sig 1 found 1 certsign 0 valid 1 root 0 crl -295 ocsp -298 ntp 2");
    EXPECT_STREQ(out.records[0].SignerCert.CommonName, "Esterni Ivo");
}

// A certificate of its own making that copies the trusted root's name and key
// identifier: the lookup finds the real root, whose key refutes it, and its
// revocation addresses are never contacted.
TEST_F(VerifyDocumentTest, ImitatedRootChoosesNoHost) {
    int requests = 0;
    // Any request to this server, GET or POST, is counted, so the test can show that the
    // impostor's addresses were never used.
    testkit::HttpServer server;
    server.routes().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = 500;
    });
    server.routes().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = 404;
    });
    server.start();

    CertSpec fakeSpec;
    // Copies every subject name entry of the real root, with its OID and string type, so the fake
    // root's name matches it entry for entry.
    for (int i = 0; i < X509_NAME_entry_count(X509_get_subject_name(pki.root.cert())); ++i) {
        X509_NAME_ENTRY* e = X509_NAME_get_entry(X509_get_subject_name(pki.root.cert()), i);
        const ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
        char field[80];
        // The last argument 1 gives the OID in numeric form, as the spec's subject expects.
        OBJ_obj2txt(field, sizeof field, X509_NAME_ENTRY_get_object(e), 1);
        fakeSpec.subject.push_back({field,
                                    std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                                static_cast<size_t>(ASN1_STRING_length(v))),
                                    ASN1_STRING_type(v)});
    }
    const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(pki.root.cert());
    ASSERT_NE(keyId, nullptr);
    fakeSpec.subjectKeyId = false;
    fakeSpec.authorityKeyId = false;
    fakeSpec.extra.push_back(
        {"2.5.29.14", testkit::der::octets(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(keyId)),
                                                       static_cast<size_t>(ASN1_STRING_length(keyId))))});
    Credential fakeRoot = testkit::makeRoot(fakeSpec);
    // The fake root has a key of its own, so anything it signs cannot verify under the real root's
    // key.
    ASSERT_NE(EVP_PKEY_eq(fakeRoot.key(), pki.root.key()), 1);

    CertSpec spec = testkit::signerSpec("Lino", "Falsi", "TINIT-FALSI");
    spec.ocspUrls = {server.url("/ocsp")};
    spec.crlUrls = {server.url("/crl")};
    Credential impostor = fakeRoot.issue(spec);
    Outcome out = verify(write("impostor.p7m", envelopeDer({&impostor})));
    ASSERT_EQ(out.result, 1);
    // root 1 with certsign 0: the lookup found the real root, but its key does not verify the
    // impostor's certificate.
    EXPECT_EQ(checks(out.records[0]), "sig 1 found 1 certsign 0 valid 1 root 1 crl -295 ocsp -298 ntp 2");
    EXPECT_EQ(requests, 0);
    // The failed imitation leaves the network state at 1.
    EXPECT_EQ(GET_NetworkState(), 1);
}

TEST_F(VerifyDocumentTest, PemAndBase64ReadLikeDer) {
    env::EnvelopeSpec spec;
    spec.content = kContent;
    spec.signers = {&pki.alice, &pki.bruno};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    const std::string der = env::der(p7.get());
    std::string oneLine = env::base64Text(der);
    // The same base64 text with every newline removed.
    oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), '\n'), oneLine.end());
    std::string crlf;
    // The same base64 text with each line ending changed to CRLF.
    for (char c : env::base64Text(der)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    Outcome reference = verify(write("ref.p7m", der));
    ASSERT_EQ(reference.result, 2);
    const std::pair<const char*, std::string> forms[] = {
        {"PEM", env::pem(p7.get())},
        {"PEM after text", "Signed envelope follows\n" + env::pem(p7.get())},
        {"base64 lines", env::base64Text(der)},
        {"base64 CRLF lines", crlf},
        {"base64 one line", oneLine},
    };
    for (const auto& [name, bytes] : forms) {
        SCOPED_TRACE(name);
        Outcome out = verify(write("form.p7m", bytes));
        ASSERT_EQ(out.result, 2);
        EXPECT_EQ(out.content, kContent);
        // Each form must give records identical, byte for byte, to those of the plain DER file.
        EXPECT_EQ(memcmp(out.records.data(), reference.records.data(), 2 * sizeof(TOLM_SIGNER)), 0);
    }
}

// DER is read first: a PEM envelope carried as content is content, not the
// envelope.
TEST_F(VerifyDocumentTest, DerEnvelopeCarryingPemIsTheOuterEnvelope) {
    env::EnvelopeSpec inner;
    inner.content = "inner";
    inner.signers = {&pki.bruno};
    halvard::PKCS7Ptr innerP7 = env::makeEnvelope(inner);
    const std::string innerPem = env::pem(innerP7.get());
    // The outer DER envelope carries the inner envelope's PEM text as its content.
    Outcome out = verify(write("outer.p7m", envelopeDer({&pki.alice}, innerPem)));
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(commonName(out.records[0]), "Rossi Alice");
    EXPECT_EQ(out.content, innerPem);
    EXPECT_EQ(out.records[0].SignatureOk, 1);
}

TEST_F(VerifyDocumentTest, DetachedEnvelopeHasNoContentToSign) {
    env::EnvelopeSpec spec;
    spec.content = kContent;
    spec.signers = {&pki.alice};
    spec.detached = true;
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    Outcome out = verify(write("detached.p7m", env::der(p7.get())));
    ASSERT_EQ(out.result, 1);
    // The content file is written even though a detached envelope carries nothing, and it stays
    // empty.
    EXPECT_TRUE(out.contentWritten);
    EXPECT_EQ(out.content, "");
    // With no content to check against, the signature fails while the certificate checks still
    // pass.
    EXPECT_EQ(checks(out.records[0]), "sig 0 found 1 certsign 1 valid 1 root 1 crl -294 ocsp -299 ntp 2");
}

TEST_F(VerifyDocumentTest, EnvelopeWithoutSigners) {
    env::EnvelopeSpec spec;
    spec.content = kContent;
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    ASSERT_TRUE(env::signerInfos(p7.get()).empty());
    Outcome out = verify(write("nosigner.p7m", env::der(p7.get())));
    // No signer gives result 0, yet the content is still written and no record is touched.
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.content, kContent);
    EXPECT_TRUE(allZero(out.records.data(), out.records.size() * sizeof(TOLM_SIGNER)));
}

TEST_F(VerifyDocumentTest, SignerCertificateNotInTheEnvelope) {
    env::EnvelopeSpec spec;
    spec.content = kContent;
    spec.signers = {&pki.alice, &pki.bruno};
    // Bruno's certificate is left out of the envelope, so exactly one record should report
    // CertFound 0.
    spec.certificateLeftOut = {&pki.bruno};
    halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
    Outcome out = verify(write("nocert.p7m", env::der(p7.get())));
    ASSERT_EQ(out.result, 2);
    int missing = 0;
    for (int i = 0; i < 2; ++i) {
        const TOLM_SIGNER& r = out.records[i];
        if (r.CertFound == 1) {
            EXPECT_EQ(checks(r), kAllGood);
            continue;
        }
        ++missing;
        EXPECT_EQ(checks(r), "sig 0 found 0 certsign 0 valid 0 root 0 crl -295 ocsp -298 ntp 2");
        // No certificate field is written.
        TOLM_CERT bare;
        // Without a certificate the record is zero except for the not-checked CRL and OCSP
        // statuses and the date source.
        memset(&bare, 0, sizeof bare);
        bare.CrlStatus = TOLM_CRL_NOT_CHECKED;
        bare.OcspStatus = TOLM_OCSP_NOT_CHECKED;
        bare.NtpOk = TOLM_DATE_CALLER;
        EXPECT_EQ(memcmp(&r.SignerCert, &bare, sizeof bare), 0);
    }
    EXPECT_EQ(missing, 1);
}

TEST_F(VerifyDocumentTest, ContentPath) {
    const std::string der = envelopeDer({&pki.alice});
    const std::string path = write("paths.p7m", der);

    // Cannot be opened: not written, the checks go on.
    Outcome unopenable = verify(path, kNow, 50, dir.file("missing/folder/content"));
    ASSERT_EQ(unopenable.result, 1);
    EXPECT_FALSE(unopenable.contentWritten);
    EXPECT_EQ(checks(unopenable.records[0]), kAllGood);
    TOLM_SIGNER record;
    // A null content path with capacity 1 still verifies the one signer.
    EXPECT_EQ(Tolm_VerifyDocument(nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, 1, kNow, &record),
              1);
    EXPECT_EQ(record.SignatureOk, 1);

    // An older, longer file is replaced whole.
    testkit::writeFile(dir.file("old"), std::string(10000, 'x'));
    // The content equals kContent exactly, so the 10000-byte file was truncated, not overwritten
    // in part.
    EXPECT_EQ(verify(path, kNow, 50, dir.file("old")).content, kContent);

    // The envelope itself, under any name: refused, and the envelope stays.
    ASSERT_EQ(link(path.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(symlink(path.c_str(), dir.file("soft").c_str()), 0);
    for (const std::string& same : {path, dir.file("hard"), dir.file("soft"), dir.file("./paths.p7m")}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(verify(path, kNow, 50, same).result, TOLM_FAIL);
        EXPECT_EQ(testkit::readFile(path), der);
    }
    // Read-only envelope named as content: refused before any open.
    ASSERT_EQ(chmod(path.c_str(), 0400), 0);
    EXPECT_EQ(verify(path, kNow, 50, path).result, TOLM_FAIL);
    EXPECT_EQ(testkit::readFile(path), der);
}

TEST_F(VerifyDocumentTest, NoCapacityWritesNothing) {
    const std::string path = write("cap.p7m", envelopeDer({&pki.alice}));
    // Zero and negative capacities give result 0, write no content, and leave the guard intact.
    for (int capacity : {0, -1, -100}) {
        SCOPED_TRACE(capacity);
        Outcome out = verify(path, kNow, capacity);
        EXPECT_EQ(out.result, 0);
        EXPECT_TRUE(out.guardIntact);
        EXPECT_FALSE(out.contentWritten);
    }
    const std::string content = dir.file("null-records");
    // Null records with a positive capacity also give 0, and no content file is created.
    EXPECT_EQ(Tolm_VerifyDocument(nullptr, path.c_str(), content.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, 50, kNow, nullptr),
              0);
    EXPECT_FALSE(testkit::fileExists(content));
}

// Restores the time-server override when it goes away.
class TimeServerOverride {
public:
    explicit TimeServerOverride(const std::string& address) {
        // The previous value is saved before the override is set.
        const char* old = getenv(halvard::net::kTimeServerVariable);
        saved_ = old != nullptr ? old : "";
        // had_ separates a variable that was unset from one set to an empty string, so the
        // destructor can restore either case.
        had_ = old != nullptr;
        setenv(halvard::net::kTimeServerVariable, address.c_str(), 1);
    }
    ~TimeServerOverride() {
        // Puts back the saved value, or removes the variable if it was unset before.
        if (had_)
            setenv(halvard::net::kTimeServerVariable, saved_.c_str(), 1);
        else
            unsetenv(halvard::net::kTimeServerVariable);
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(VerifyDocumentTest, DateSource) {
    const std::string path = write("date.p7m", envelopeDer({&pki.alice, &pki.bruno}));

    // Now from the time server: a time beyond the certificates' end shows
    // that the server's time, not the clock, was the date.
    testkit::SntpResponder sntp;
    // The server reports a time 400 days after kNow, past the certificates' end, so CertValidOk 0
    // shows that the server's time was used as the date.
    sntp.setReply(testkit::SntpResponder::serverReply(testkit::SntpResponder::ntpSeconds(kNow + 400 * 86400)));
    {
        TimeServerOverride override(sntp.address());
        // Date 0 makes the library take the date from the time server.
        Outcome out = verify(path, 0);
        ASSERT_EQ(out.result, 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(out.records[i].SignerCert.NtpOk, TOLM_DATE_NETWORK_TIME);
            EXPECT_EQ(out.records[i].SignerCert.CertValidOk, 0);
        }
        EXPECT_GE(sntp.requestCount(), 1);
        // A caller's date never asks the server.
        const int asked = sntp.requestCount();
        // A caller's date is used as given, and the request count shows that the server was not
        // asked.
        EXPECT_EQ(verify(path, kNow).records[0].SignerCert.NtpOk, TOLM_DATE_CALLER);
        EXPECT_EQ(sntp.requestCount(), asked);
    }
    // No time server answers (the test run's override is a closed port):
    // the local clock.
    for (int64_t date : {int64_t{0}, int64_t{-5}}) {
        // Dates 0 and -5 both fall back to the local clock when no time server answers, and the
        // certificates are valid by that clock.
        Outcome out = verify(path, date);
        ASSERT_EQ(out.result, 2);
        EXPECT_EQ(out.records[1].SignerCert.NtpOk, TOLM_DATE_LOCAL_CLOCK);
        EXPECT_EQ(out.records[1].SignerCert.CertValidOk, 1);
    }
}

}  // namespace
