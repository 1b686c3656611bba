// The getters of a DER ".tsr" and of the time mark inside an ".m7m" made by
// M7M_union, the ".m7m" check against TSA_Check, and DIGEST_data against
// `openssl dgst`.
#include <cstdlib>
#include <memory>

#include "halvard.h"
#include "legacy_tsa_fixture.h"
#include "openssl_ocsp.h"
#include "revocation.h"
#include "run_program.h"
#include "tsa_cert.h"

namespace legacytest {
namespace {

using testkit::Credential;

// A malloc'd answer as text ("<null>" for none), released.
std::string taken(char* text) {
    // std::unique_ptr calls BASE_free only when the pointer is non-null, and it does so after the
    // text has been copied into the returned string.
    std::unique_ptr<char, decltype(&BASE_free)> owned(text, BASE_free);
    return text != nullptr ? std::string(text) : std::string("<null>");
}

// The signer name and decimal serial expected from the interop token in OSTROVA_INTEROP_DIR.
const std::string kDTrustName = "/C=DE/O=D-Trust GmbH/CN=D-TRUST TSU 12 2017/organizationIdentifier=NTRDE-HRB74346";
const std::string kDTrustSerial = "167228711959995820476376103660105039145";

class TsaGettersTest : public LegacyTest {
protected:
    void SetUp() override {
        LegacyTest::SetUp();
        // No file of the ".m7m" getters may stay in the temporary folder.
        const char* previous = getenv("TMPDIR");
        // The previous value and whether it existed are kept apart, so TearDown can tell an unset
        // variable from an empty one.
        previousTmp_ = previous != nullptr ? previous : "";
        hadTmp_ = previous != nullptr;
        mkdir(dir_.file("tmp").c_str(), 0700);
        // The M7M getters' temporary files go to this folder, which the test owns, so TearDown can
        // check that none were left.
        setenv("TMPDIR", dir_.file("tmp").c_str(), 1);
    }
    void TearDown() override {
        // The emptiness check must run before TMPDIR is restored, while the folder is still the
        // one the getters used.
        EXPECT_TRUE(folderEntries(dir_.file("tmp")).empty());
        if (hadTmp_)
            setenv("TMPDIR", previousTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        LegacyTest::TearDown();
    }

    std::string write(const std::string& name, const std::string& bytes) {
        testkit::writeFile(dir_.file(name), bytes);
        return dir_.file(name);
    }

    std::string previousTmp_;
    bool hadTmp_ = false;
    // One authority serves every test that does not need a special one.
    Credential tsa_ = root_->issue(testkit::tsaSpec("Legacy Getter TSA"));
};

TEST_F(TsaGettersTest, DateSerialAndSignerOfAResponse) {
    testkit::tsa::ResponderOptions whole;
    whole.fixedSeconds = 1700000000;
    testkit::tsa::ResponderOptions fractional = whole;
    // Precision 3 with 250000 microseconds puts a fractional part into genTime.
    fractional.precision = 3;
    fractional.fixedMicros = 250000;
    testkit::tsa::ResponderOptions noCerts;
    noCerts.includeCert = false;
    const std::string plain = write("plain.tsr", responseFor(tsa_, "x", EVP_sha1(), whole));
    const std::string fraction = write("fraction.tsr", responseFor(tsa_, "x", EVP_sha1(), fractional));
    const std::string bare = write("bare.tsr", responseFor(tsa_, "x", EVP_sha1(), noCerts));

    EXPECT_EQ(taken(TSA_getdate(plain.c_str())), "20231114221320Z");
    // The getter returns the first fifteen characters of genTime, so with a fraction the answer
    // ends at the dot instead of at "Z".
    EXPECT_EQ(taken(TSA_getdate(fraction.c_str())), "20231114221320.");
    const testkit::ProgramResult text = testkit::runProgram({"openssl", "ts", "-reply", "-in", plain, "-text"});
    const std::string serial = taken(TSA_getserial(plain.c_str()));
    ASSERT_NE(serial, "<null>");
    char hexSerial[64];
    // TSA_getserial answers in decimal, and openssl ts -text prints the serial as upper-case hex
    // with a 0x prefix, so the decimal answer is converted to match that line.
    snprintf(hexSerial, sizeof hexSerial, "Serial number: 0x%02lX", strtoul(serial.c_str(), nullptr, 10));
    EXPECT_NE(text.output.find(hexSerial), std::string::npos) << text.output << " vs " << serial;
    EXPECT_EQ(taken(TSA_getSignerName(plain.c_str())), "/C=IT/O=Ostrova Test/CN=Legacy Getter TSA");
    // Without a certificate in the token there is no signer name, but the date is still read at
    // 305.
    EXPECT_EQ(taken(TSA_getSignerName(bare.c_str())), "<null>");
    EXPECT_NE(taken(TSA_getdate(bare.c_str())), "<null>");

    const std::string interop = std::string(OSTROVA_INTEROP_DIR) + "/d-trust.tsr";
    // A missing file, non-DER bytes, and the interop token all give no answer from the TSA
    // getters, though the M7M getters read that same token at 358.
    for (const std::string& unreadable : {dir_.file("missing.tsr"), write("junk.tsr", "junk"), interop}) {
        SCOPED_TRACE(unreadable);
        EXPECT_EQ(taken(TSA_getdate(unreadable.c_str())), "<null>");
        EXPECT_EQ(taken(TSA_getserial(unreadable.c_str())), "<null>");
        EXPECT_EQ(taken(TSA_getSignerName(unreadable.c_str())), "<null>");
    }
}

TEST_F(TsaGettersTest, M7mCheckGivesTsaChecksCodes) {
    SKIP_WITHOUT_TEST_ANCHOR();
    trustRoots({root_});
    const std::string serial = testkit::newSerial();
    testkit::OpensslOcspOptions options{
        root_, root_, {{testkit::hexOfSerial(serial), true, 0, "certificateHold"}}, false};
    testkit::OpensslOcsp ocsp(options);
    testkit::CertSpec spec = testkit::tsaSpec("Legacy M7M TSA");
    spec.serial = serial;
    spec.ocspUrls = {ocsp.url()};
    const Credential held = root_->issue(spec);
    const Credential unlisted = testkit::makeRoot("Legacy M7M Unlisted");

    // A backslash-separated name: M7M_filename answers with "a.pdf.p7m", the part after the last
    // backslash.
    const std::string envelope = write("C:\\docs\\a.pdf.p7m", "envelope bytes");
    struct Case {
        const char* name;
        const Credential* tsa;
        std::string marked;
        int expected;
    };
    const Case cases[] = {{"on hold", &held, "envelope bytes", 6},
                          {"no root", nullptr, "envelope bytes", 11},
                          {"another envelope", &held, "other bytes", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Credential tsa = c.tsa != nullptr ? *c.tsa : unlisted.issue(testkit::tsaSpec("Unlisted TSA"));
        const std::string mark = write(std::string(c.name) + ".tsr", responseFor(tsa, c.marked));
        const std::string m7m = dir_.file(std::string(c.name) + ".m7m");
        ASSERT_EQ(M7M_union(envelope.c_str(), mark.c_str(), m7m.c_str()), 0);
        EXPECT_EQ(TSA_Check(mark.c_str(), envelope.c_str()), c.expected);
        // The .m7m check must give the same code as TSA_Check on the separate mark and envelope.
        EXPECT_EQ(M7M_Check(m7m.c_str()), c.expected);
        EXPECT_EQ(taken(M7M_filename(m7m.c_str())), "a.pdf.p7m");
        // The mark keeps the name of the .tsr file it was joined from.
        EXPECT_EQ(taken(M7M_tsrname(m7m.c_str())), std::string(c.name) + ".tsr");
        EXPECT_EQ(taken(M7M_getdate(m7m.c_str())), taken(TSA_getdate(mark.c_str())));
        EXPECT_EQ(taken(M7M_getserial(m7m.c_str())), taken(TSA_getserial(mark.c_str())));
        EXPECT_EQ(taken(M7M_getSignerName(m7m.c_str())), taken(TSA_getSignerName(mark.c_str())));
    }
}

TEST_F(TsaGettersTest, InteropTokenBesideAnEnvelope) {
    const std::string envelope = write("a.pdf.p7m", "envelope bytes");
    const std::string m7m = dir_.file("interop.m7m");
    // The interop token is not readable through the TSA getters (308), but it is readable once
    // joined into an .m7m.
    ASSERT_EQ(M7M_union(envelope.c_str(), (std::string(OSTROVA_INTEROP_DIR) + "/d-trust.tsr").c_str(), m7m.c_str()), 0);
    EXPECT_EQ(taken(M7M_getdate(m7m.c_str())), "20180523131829Z");
    EXPECT_EQ(taken(M7M_getserial(m7m.c_str())), kDTrustSerial);
    EXPECT_EQ(taken(M7M_getSignerName(m7m.c_str())), kDTrustName);
    EXPECT_EQ(taken(M7M_tsrname(m7m.c_str())), "d-trust.tsr");
}

TEST_F(TsaGettersTest, UnreadableM7mFiles) {
    const std::string envelope = write("a.pdf.p7m", "envelope bytes");
    const std::string mark = write("a.tsr", responseFor(tsa_, "envelope bytes"));
    const std::string whole = dir_.file("whole.m7m");
    ASSERT_EQ(M7M_union(envelope.c_str(), mark.c_str(), whole.c_str()), 0);
    const std::string bytes = testkit::readFile(whole);
    // A file cut short gives the names as far as they were read.
    const struct {
        const char* name;
        size_t length;
        const char* envelopeName;
        const char* markName;
    } cuts[] = {
        {"inside the time-mark part", bytes.size() - 40, "a.pdf.p7m", "a.tsr"},
        {"inside the envelope part", bytes.find("envelope bytes") + 3, "a.pdf.p7m", "<null>"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const std::string truncated = write("truncated.m7m", bytes.substr(0, cut.length));
        // A truncated file gives 1 from M7M_Check, while an intact file with a bad mark gives -1,
        // at 395.
        EXPECT_EQ(M7M_Check(truncated.c_str()), 1);
        EXPECT_EQ(taken(M7M_filename(truncated.c_str())), cut.envelopeName);
        EXPECT_EQ(taken(M7M_tsrname(truncated.c_str())), cut.markName);
        EXPECT_EQ(taken(M7M_getdate(truncated.c_str())), "<null>");
    }

    // A readable file whose time-mark part is no response.
    std::string junkMark = bytes;
    const std::string der = testkit::readFile(mark);
    // Replacing the mark's DER with as many 'x' bytes keeps every length in the file, so only the
    // mark fails to parse.
    junkMark.replace(junkMark.find(der), der.size(), std::string(der.size(), 'x'));
    const std::string junk = write("junk-mark.m7m", junkMark);
    EXPECT_EQ(M7M_Check(junk.c_str()), -1);
    EXPECT_EQ(taken(M7M_getserial(junk.c_str())), "<null>");

    for (const std::string& path : {dir_.file("missing.m7m"), write("empty.m7m", "")}) {
        SCOPED_TRACE(path);
        // A missing file and an empty one both give 1 and no names.
        EXPECT_EQ(M7M_Check(path.c_str()), 1);
        EXPECT_EQ(taken(M7M_filename(path.c_str())), "<null>");
        EXPECT_EQ(taken(M7M_tsrname(path.c_str())), "<null>");
        EXPECT_EQ(taken(M7M_getSignerName(path.c_str())), "<null>");
    }
}

TEST_F(TsaGettersTest, DigestDataAgainstOpensslDgst) {
    const char* text = "testo da digerire";
    const std::string path = write("text.txt", text);
    // Each digest NID is paired with the name openssl dgst uses for it.
    const std::pair<int, const char*> cases[] = {{4, "md5"},      {64, "sha1"},    {117, "ripemd160"}, {672, "sha256"},
                                                 {673, "sha384"}, {674, "sha512"}, {675, "sha224"}};
    for (const auto& [nid, name] : cases) {
        SCOPED_TRACE(name);
        // 64 bytes is large enough for the longest digest here, SHA-512.
        unsigned char out[64];
        unsigned int length = 0;
        // DIGEST_data is given the text and the file holds the same text, so equal hex shows that
        // DIGEST_data digests the text's bytes without its terminator.
        ASSERT_EQ(DIGEST_data(text, out, &length, nid), 0);
        const testkit::ProgramResult dgst =
            testkit::runProgram({"openssl", "dgst", std::string("-") + name, "-r", path});
        ASSERT_EQ(dgst.exitCode, 0) << dgst.output;
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            char pair[3];
            snprintf(pair, sizeof pair, "%02x", out[i]);
            hex += pair;
        }
        // With -r the line is "<hex> *<path>", so the hex ends at the first space.
        EXPECT_EQ(dgst.output.substr(0, dgst.output.find(' ')), hex);
    }
    unsigned char out[64];
    unsigned int length = 0;
    // NIDs not in the table, a null input, and a null output all give -1.
    EXPECT_EQ(DIGEST_data(text, out, &length, 41), -1) << "SHA-0";
    EXPECT_EQ(DIGEST_data(text, out, &length, 5), -1);
    EXPECT_EQ(DIGEST_data(nullptr, out, &length, 64), -1);
    EXPECT_EQ(DIGEST_data(text, nullptr, &length, 64), -1);
}

}  // namespace
}  // namespace legacytest
