// The older envelope getters through the exports: a table of envelopes from
// the envelope kit (and one from `openssl cms`) × every getter × every
// index, and the content export with its failures.
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "envelope_kit.h"
#include "halvard.h"
#include "legacy_fixture.h"
#include "run_program.h"
#include "write_limit.h"

namespace legacytest {
namespace {

using testkit::CertSpec;
using testkit::Credential;
namespace kit = testkit::envelope;

// The signed content of every table envelope. Tests search for it in the DER to change a byte
// inside it.
const std::string kContent = "Contenuto firmato: una riga di prova.\n";
// The signing-time text written into the envelopes and expected back from PKCS7_getSignerTime.
// replaced() needs it to occur exactly once in the DER.
const char* const kSigningTime = "250314101500Z";

// What the getters answer for one index; a NULL text is nullopt.
struct Answer {
    // The signer's subject as one line; nullopt where the getter returns NULL.
    std::optional<std::string> name;
    std::optional<std::string> time;
    int signVerify;
    int x509Verify;
    int ocsp;
    int crl;
    std::optional<std::string> endDate;
};

// An index without a certificate: the signing time is the signer info's own.
Answer noCertificate(std::optional<std::string> time = std::nullopt) {
    // Every getter that needs the signer's certificate answers -1, and the name and end date are
    // NULL.
    return {std::nullopt, std::move(time), -1, -1, -1, -1, std::nullopt};
}
// 13 from PKCS7_getSignVerify is the answer for a file that is not a readable envelope.
Answer noEnvelope() { return {std::nullopt, std::nullopt, 13, -1, -1, -1, std::nullopt}; }

// The text a getter returned, released as callers release it.
std::optional<std::string> taken(char* text) {
    // Copies the text and then frees it with BASE_free, so the comparison never touches released
    // memory.
    if (text == nullptr) return std::nullopt;
    std::string out(text);
    BASE_free(text);
    return out;
}

std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
    const size_t at = bytes.find(from);
    // Throws unless the text occurs exactly once, so a fixture edit cannot change the wrong bytes,
    // or none, without notice.
    if (at == std::string::npos || bytes.find(from, at + 1) != std::string::npos)
        throw std::runtime_error("fixture: not exactly one " + from);
    return bytes.replace(at, from.size(), to);
}

class LegacyGettersTest : public LegacyTest {
protected:
    static void SetUpTestSuite() {
        LegacyTest::SetUpTestSuite();
        // Built once for the suite behind static pointers, and deleted in TearDownTestSuite. One
        // notAfter lies within UTCTime's range and the other beyond it, so the end dates come back
        // in two text forms.
        anna_ = new Credential(root_->issue(subject("Anna Rossi", testkit::utc(2040, 6, 30, 12))));
        bruno_ = new Credential(root_->issue(subject("Bruno Bianchi", testkit::utc(2055, 1, 31, 23, 59, 59))));
    }
    static void TearDownTestSuite() {
        delete anna_;
        delete bruno_;
        anna_ = bruno_ = nullptr;
        LegacyTest::TearDownTestSuite();
    }
    void SetUp() override {
        LegacyTest::SetUp();
        SKIP_WITHOUT_TEST_ANCHOR();
        trustRoots({root_});
    }

    static CertSpec subject(const std::string& commonName, time_t notAfter) {
        CertSpec spec = leafSpec();
        // Replaces the value of the subject's last entry, leaving the rest of leafSpec's name.
        spec.subject.back().value = commonName;
        spec.notAfter = notAfter;
        return spec;
    }

    static kit::EnvelopeSpec envelopeOf(std::vector<const Credential*> signers) {
        kit::EnvelopeSpec spec;
        spec.content = kContent;
        spec.signers = std::move(signers);
        // Every table envelope carries a UTCTime signing-time attribute with kSigningTime, unless
        // a row overrides the type or text.
        spec.signingTimeType = V_ASN1_UTCTIME;
        spec.signingTimeText = kSigningTime;
        return spec;
    }
    static std::string derOf(const kit::EnvelopeSpec& spec) { return kit::der(kit::makeEnvelope(spec).get()); }

    // The answers for a verified signer of the table's certificates.
    static Answer signedBy(const Credential* who, int signVerify = 0, std::string time = kSigningTime) {
        // The defaults for a signer: certificate check 0, OCSP 8, CRL 9. The end date is 13
        // characters for one signer and 15 for the other, matching the two time forms.
        const bool anna = who == anna_;
        return {anna ? "/C=IT/O=Ostrova Test/CN=Anna Rossi" : "/C=IT/O=Ostrova Test/CN=Bruno Bianchi",
                std::move(time),
                signVerify,
                0,
                8,
                9,
                anna ? "400630120000Z" : "20550131235959Z"};
    }

    // The signers of an envelope in the order it holds them (DER sorts them).
    static std::vector<const Credential*> orderOf(const std::string& der) {
        // The DER encoding of a SET OF sorts the signer infos by their bytes, so the order is read
        // back. A serial matching anna_'s means anna_; any other means bruno_.
        std::vector<const Credential*> order;
        halvard::PKCS7Ptr p7 = kit::parse(der);
        for (PKCS7_SIGNER_INFO* info : kit::signerInfos(p7.get()))
            order.push_back(
                ASN1_INTEGER_cmp(info->issuer_and_serial->serial, X509_get0_serialNumber(anna_->cert())) == 0 ? anna_
                                                                                                              : bruno_);
        return order;
    }

    static Credential* anna_;
    static Credential* bruno_;
};

Credential* LegacyGettersTest::anna_ = nullptr;
Credential* LegacyGettersTest::bruno_ = nullptr;

TEST_F(LegacyGettersTest, EveryGetterAtEveryIndex) {
    struct Row {
        const char* name;
        std::string bytes;  // the file, unless missing
        bool missing;
        int checkFormat;
        int type;
        std::vector<Answer> signers;  // one per signer info
        // The answers at indices below 0 and at or beyond the signer count.
        Answer outside;               // for -1, the count and beyond
    };
    std::vector<Row> rows;

    const std::string one = derOf(envelopeOf({anna_}));
    rows.push_back({"one signer", one, false, 0, NID_pkcs7_signed, {signedBy(anna_)}, noCertificate()});

    const std::string two = derOf(envelopeOf({anna_, bruno_}));
    std::vector<Answer> both;
    for (const Credential* who : orderOf(two)) both.push_back(signedBy(who));
    rows.push_back({"two signers", two, false, 0, NID_pkcs7_signed, both, noCertificate()});

    kit::EnvelopeSpec leftOutSpec = envelopeOf({anna_, bruno_});
    // With bruno_'s certificate left out, both indices lose every certificate answer. The signing
    // times still come from each signer info.
    leftOutSpec.certificateLeftOut = {bruno_};
    const std::string leftOut = derOf(leftOutSpec);
    rows.push_back({"a certificate left out, none for anyone",
                    leftOut,
                    false,
                    0,
                    NID_pkcs7_signed,
                    {noCertificate(kSigningTime), noCertificate(kSigningTime)},
                    noCertificate()});

    kit::EnvelopeSpec detachedSpec = envelopeOf({anna_, bruno_});
    detachedSpec.detached = true;
    const std::string detached = derOf(detachedSpec);
    std::vector<Answer> unverified;
    // The detached file holds no content, so every signature check answers 1.
    for (const Credential* who : orderOf(detached)) unverified.push_back(signedBy(who, 1));
    rows.push_back({"detached", detached, false, 0, NID_pkcs7_signed, unverified, noCertificate()});

    std::string tamperedContent = one;
    // Flips one bit three bytes into the content, so the digest no longer matches and the
    // signature check answers 1.
    tamperedContent[tamperedContent.find(kContent) + 3] ^= 0x01;
    rows.push_back(
        {"a content byte changed", tamperedContent, false, 0, NID_pkcs7_signed, {signedBy(anna_, 1)}, noCertificate()});
    // A changed signed attribute breaks the signature too, and the time read back is the changed
    // text.
    rows.push_back({"a signed attribute changed",
                    replaced(one, kSigningTime, "250314101501Z"),
                    false,
                    0,
                    NID_pkcs7_signed,
                    {signedBy(anna_, 1, "250314101501Z")},
                    noCertificate()});

    // Text forms and damaged files are no envelope: checkFormat 1, type -1, no signers, and
    // noEnvelope's answers.
    rows.push_back({"PEM", kit::pem(kit::parse(one).get()), false, 1, -1, {}, noEnvelope()});
    rows.push_back({"base64", kit::base64Text(one), false, 1, -1, {}, noEnvelope()});
    rows.push_back({"missing file", "", true, 1, -1, {}, noEnvelope()});
    rows.push_back({"empty file", "", false, 1, -1, {}, noEnvelope()});
    rows.push_back({"truncated", one.substr(0, one.size() / 2), false, 1, -1, {}, noEnvelope()});

    // Enveloped data: a PKCS#7 structure without signers.
    halvard::CertStackPtr recipients(sk_X509_new_null());
    sk_X509_push(recipients.get(), anna_->certRef().release());
    halvard::BioPtr plain(BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size())));
    // An enveloped-data structure is readable but has no signers. Its outside answers are
    // noCertificate's, with -1 rather than the 13 of an unreadable file.
    halvard::PKCS7Ptr enveloped(PKCS7_encrypt(recipients.get(), plain.get(), EVP_aes_128_cbc(), PKCS7_BINARY));
    ASSERT_TRUE(enveloped);
    rows.push_back({"enveloped data", kit::der(enveloped.get()), false, 0, NID_pkcs7_enveloped, {}, noCertificate()});

    kit::EnvelopeSpec fractions = envelopeOf({anna_});
    fractions.signingTimeType = V_ASN1_GENERALIZEDTIME;
    fractions.signingTimeText = "20250314101500.125Z";
    // The generalized time comes back cut to its first 15 characters: the dot stays, the fraction
    // digits go.
    rows.push_back({"GeneralizedTime with fractions, cut to 15",
                    derOf(fractions),
                    false,
                    0,
                    NID_pkcs7_signed,
                    {signedBy(anna_, 0, "20250314101500.")},
                    noCertificate()});
    kit::EnvelopeSpec printable = envelopeOf({bruno_});
    printable.signingTimeType = V_ASN1_PRINTABLESTRING;
    printable.signingTimeText = "oggi";
    Answer noTime = signedBy(bruno_);
    // A signing time of another ASN.1 type yields NULL, while the other answers stay those of a
    // valid signer.
    noTime.time.reset();
    rows.push_back(
        {"a signingTime of another type", derOf(printable), false, 0, NID_pkcs7_signed, {noTime}, noCertificate()});

    // RSASSA-PSS by openssl cms: verified, as openssl cms verifies it.
    anna_->writeCertPem(dir_.file("anna.pem"));
    anna_->writeKeyPem(dir_.file("anna.key"));
    testkit::writeFile(dir_.file("content.txt"), kContent);
    const auto pssRun =
        testkit::runProgram({"openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER", "-in",
                             dir_.file("content.txt"), "-signer", dir_.file("anna.pem"), "-inkey",
                             dir_.file("anna.key"), "-keyopt", "rsa_padding_mode:pss", "-out", dir_.file("pss.p7m")});
    ASSERT_EQ(pssRun.exitCode, 0) << pssRun.output;
    const std::string pss = testkit::readFile(dir_.file("pss.p7m"));
    // -noverify skips the certificate chain, so this confirms only the PSS signature itself before
    // the getters are compared with it.
    ASSERT_EQ(testkit::runProgram({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-noverify", "-in",
                                   dir_.file("pss.p7m"), "-out", "/dev/null"})
                  .exitCode,
              0);
    Answer pssSigner = signedBy(anna_, 0);
    // "*" stands for any 13-character text, because openssl cms writes the time of its own run.
    pssSigner.time = "*";  // openssl's own signing time
    rows.push_back({"RSASSA-PSS", pss, false, 0, NID_pkcs7_signed, {pssSigner}, noCertificate()});

    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        const std::string path = dir_.file("row" + std::to_string(r) + ".p7m");
        if (!row.missing) testkit::writeFile(path, row.bytes);
        const char* p = path.c_str();
        EXPECT_EQ(PKCS7_checkFormat(p), row.checkFormat);
        EXPECT_EQ(PKCS7_type(p), row.type);
        const int count = static_cast<int>(row.signers.size());
        EXPECT_EQ(PKCS7_getSignerNum(p), count);
        // Covers the extremes and the first index past the count. For a one-signer row, both 1 and
        // 2 also land outside.
        for (const int index : {INT_MIN, -1, 0, 1, 2, count, 1000}) {
            SCOPED_TRACE(index);
            const Answer& want = index >= 0 && index < count ? row.signers[static_cast<size_t>(index)] : row.outside;
            EXPECT_EQ(taken(PKCS7_getSignerName(p, index)), want.name);
            const std::optional<std::string> time = taken(PKCS7_getSignerTime(p, index));
            // A "*" expectation accepts any time of 13 characters; otherwise the text must match
            // exactly.
            if (want.time == "*") {
                ASSERT_TRUE(time);
                EXPECT_EQ(time->size(), 13u);
            } else {
                EXPECT_EQ(time, want.time);
            }
            EXPECT_EQ(PKCS7_getSignVerify(p, index), want.signVerify);
            EXPECT_EQ(PKCS7_X509_verify(p, index), want.x509Verify);
            EXPECT_EQ(PKCS7_X509_ocsp(p, index), want.ocsp);
            EXPECT_EQ(PKCS7_X509_crl(p, index, 0), want.crl);
            EXPECT_EQ(taken(PKCS7_X509_endDate(p, index)), want.endDate);
        }
        if (!row.missing) {
            // Run after every getter at every index has read the file.
            EXPECT_EQ(testkit::readFile(path), row.bytes) << "the getters never write";
        }
    }
    // A null path behaves like a missing file.
    EXPECT_EQ(PKCS7_checkFormat(nullptr), 1);
    EXPECT_EQ(PKCS7_getSignVerify(nullptr, 0), 13);
    EXPECT_EQ(taken(PKCS7_getSignerName(nullptr, 0)), std::nullopt);
}

TEST_F(LegacyGettersTest, TheRecordsOfTheLog) {
    const std::string path = dir_.file("one.p7m");
    std::string tampered = derOf(envelopeOf({anna_}));
    // Flips a bit of the content's first byte, so the signature check logs a failure. Index 1 has
    // no signer, so both certificate checks log the null-certificate records.
    tampered[tampered.find(kContent)] ^= 0x01;
    testkit::writeFile(path, tampered);
    EXPECT_EQ(PKCS7_getSignerNum(path.c_str()), 1);
    EXPECT_EQ(PKCS7_getSignVerify(path.c_str(), 0), 1);
    EXPECT_EQ(PKCS7_X509_verify(path.c_str(), 1), -1);
    EXPECT_EQ(PKCS7_X509_ocsp(path.c_str(), 1), -1);
    const std::string lines = log();
    for (const char* record : {
             "Message type DEBUG: PKCS7_getSignerNum():Caricato PKCS7..\n",
             "Message type INFO: PKCS7_getSignVerify():Inizio Controllo firma\n",
             "Message type INFO: PKCS7_getSignVerify():Firma Errata\n",
             "Message type DEBUG: PKCS7_X509_verify():Caricato Certificato...\n",
             "Message type DEBUG: PKCS7_X509_verify():Certificato nullo\n",
             "Message type DEBUG: PKCS7_X509_ocsp():Certificato nullo\n",
         }) {
        EXPECT_NE(lines.find(record), std::string::npos) << record;
    }
    // No record in this log may carry the "Function:" label.
    EXPECT_EQ(lines.find("Function:"), std::string::npos) << "older records carry no label";
}

TEST_F(LegacyGettersTest, ALongSubjectStaysWithinItsBuffer) {
    CertSpec spec = subject("Carla Verdi", 0);
    // Thirty extra OU entries of more than 50 characters each push the one-line subject past 1500
    // characters.
    for (int i = 0; i < 30; ++i) spec.subject.push_back({"OU", "Unita " + std::to_string(i) + std::string(50, 'u')});
    const Credential carla = root_->issue(spec);
    char full[4096];
    ASSERT_NE(X509_NAME_oneline(X509_get_subject_name(carla.cert()), full, sizeof full), nullptr);
    ASSERT_GT(strlen(full), 1500u);
    const std::string path = dir_.file("long.p7m");
    testkit::writeFile(path, derOf(envelopeOf({&carla})));
    const std::optional<std::string> name = taken(PKCS7_getSignerName(path.c_str(), 0));
    ASSERT_TRUE(name);
    // The name comes back cut to between 900 and 999 characters, and must be the beginning of the
    // full one-line subject.
    EXPECT_LE(name->size(), 999u);
    EXPECT_GT(name->size(), 900u);
    EXPECT_EQ(std::string(full).rfind(*name, 0), 0u) << "a beginning of the whole name";
}

TEST_F(LegacyGettersTest, TheVersionIsOneConstantText) {
    const char* version = getLibraryVersion();
    EXPECT_STREQ(version, "Engine 1.00 BETA1");
    // Each call returns the same pointer, not a fresh copy.
    EXPECT_EQ(getLibraryVersion(), version);
}

// The content export and every way it refuses.
class LegacyExportTest : public LegacyGettersTest {
protected:
    // Writes an envelope of anna_ over content_, attached unless detached is set, and returns its
    // path.
    std::string envelopeFile(const std::string& name, bool detached = false) {
        kit::EnvelopeSpec spec = envelopeOf({anna_});
        spec.content = content_;
        spec.detached = detached;
        const std::string path = dir_.file(name);
        testkit::writeFile(path, derOf(spec));
        return path;
    }
    // Runs the export in a child process whose writes past limit bytes fail.
    static int exportWithWriteLimit(const std::string& in, const std::string& out, rlim_t limit) {
        // In the child, the write limit applies only to that process, and _exit returns
        // PKCS7_export_data's code without running the parent's exit handlers. A failed fork or
        // wait, or an abnormal end, gives -100.
        const pid_t child = fork();
        if (child == 0) {
            signingtest::WriteLimit full(limit);
            _exit(PKCS7_export_data(in.c_str(), out.c_str()));
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -100;
        return WEXITSTATUS(status);
    }

    // 256 KiB of 'x' followed by kContent, so the content is larger than the 64 KiB write limit
    // used below.
    const std::string content_ = std::string(256 * 1024, 'x') + kContent;
};

TEST_F(LegacyExportTest, TheContentReplacesAnOlderFile) {
    const std::string in = envelopeFile("in.p7m");
    const std::string out = dir_.file("out.bin");
    testkit::writeFile(out, "older output");
    EXPECT_EQ(PKCS7_export_data(in.c_str(), out.c_str()), 0);
    // EXPECT_TRUE on the comparison, so a mismatch does not print two 256 KiB strings.
    EXPECT_TRUE(testkit::readFile(out) == content_);

    // openssl's reading of the same envelope.
    const auto checked = testkit::runProgram({"openssl", "cms", "-verify", "-noverify", "-binary", "-inform", "DER",
                                              "-in", in, "-out", dir_.file("openssl.bin")});
    ASSERT_EQ(checked.exitCode, 0) << checked.output;
    // The export must equal what openssl cms extracts from the same envelope.
    EXPECT_TRUE(testkit::readFile(dir_.file("openssl.bin")) == testkit::readFile(out));

    // An attached envelope of empty content exports an empty file.
    kit::EnvelopeSpec empty = envelopeOf({anna_});
    // Cleared content must still export, and the result is an empty file.
    empty.content.clear();
    testkit::writeFile(dir_.file("empty.p7m"), derOf(empty));
    EXPECT_EQ(PKCS7_export_data(dir_.file("empty.p7m").c_str(), out.c_str()), 0);
    EXPECT_EQ(testkit::readFile(out), "");
}

TEST_F(LegacyExportTest, FailuresLeaveNoOutputAndTheOlderFileAsItWas) {
    const std::string in = envelopeFile("in.p7m");
    const std::string inBytes = testkit::readFile(in);
    const std::string detached = envelopeFile("detached.p7m", true);
    testkit::writeFile(dir_.file("in.pem"), kit::pem(kit::parse(inBytes).get()));
    const std::string out = dir_.file("out.bin");
    testkit::writeFile(out, "older output");
    // The symbolic link and the hard link make the input reachable under other names. The export
    // must refuse each of them as its output.
    ASSERT_EQ(symlink(in.c_str(), dir_.file("link.p7m").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), dir_.file("hard.p7m").c_str()), 0);
    // The folder listing is taken after the links exist. Each failing case must leave it
    // unchanged, so no temporary or partial file remains.
    const std::vector<std::string> before = folderEntries(dir_.path());

    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"detached", detached, out},
        {"PEM", dir_.file("in.pem"), out},
        {"missing input", dir_.file("nowhere.p7m"), out},
        {"output in a missing folder", in, dir_.file("nowhere/out.bin")},
        {"output is a folder", in, dir_.file("copies")},
        {"input as output", in, in},
        {"input as output through a symbolic link", in, dir_.file("link.p7m")},
        {"input as output through a hard link", in, dir_.file("hard.p7m")},
        {"symbolic link as input, the file as output", dir_.file("link.p7m"), in},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case returns 1, with the older output and the input byte for byte as they were.
        EXPECT_EQ(PKCS7_export_data(c.in.c_str(), c.out.c_str()), 1);
        EXPECT_EQ(testkit::readFile(out), "older output");
        EXPECT_EQ(testkit::readFile(in), inBytes);
        EXPECT_EQ(folderEntries(dir_.path()), before);
    }
    EXPECT_EQ(PKCS7_export_data(nullptr, out.c_str()), 1);
    EXPECT_EQ(PKCS7_export_data(in.c_str(), nullptr), 1);

    // A write that fails on the way (a full disk).
    EXPECT_EQ(exportWithWriteLimit(in, out, 64 * 1024), 1);
    EXPECT_EQ(testkit::readFile(out), "older output");
    EXPECT_EQ(folderEntries(dir_.path()), before);
    // With room again, the same call writes it.
    EXPECT_EQ(exportWithWriteLimit(in, out, RLIM_INFINITY), 0);
    EXPECT_TRUE(testkit::readFile(out) == content_);
}

}  // namespace
}  // namespace legacytest
