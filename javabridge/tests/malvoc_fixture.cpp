/*
 * Creates once per test program a temporary folder, a test root, a signer certificate issued by
 * that root, a separate time-stamping root, a server that requires a user and password, and the
 * remote service. TearDownTestSuite deletes these in reverse order. Before each test, SetUp resets
 * the service, builds a fresh SoftHSM store with a card holding the signer's key and certificate
 * plus an empty card, and writes the user folder's token list, root database and root certificate.
 * run() pairs runJvm with expectCleanRun, so every scenario fails on an unclean JVM.
 */
#include "malvoc_fixture.h"

#include "engine_fixture.h"
#include "rootdb_kit.h"
#include "tsa_cert.h"

namespace malvoctest {

testkit::TempDir* MalvocTest::suiteDir_ = nullptr;
testkit::Credential* MalvocTest::root_ = nullptr;
testkit::Credential* MalvocTest::cardCert_ = nullptr;
testkit::Credential* MalvocTest::tsaRoot_ = nullptr;
testkit::TsaServer* MalvocTest::tsa_ = nullptr;
testkit::remote::RemoteService* MalvocTest::service_ = nullptr;

// Order matters here. root_ must exist before it issues cardCert_, tsaRoot_ before makeTsa and
// writeCertPem, and suiteDir_ before tsaRootPath().
void MalvocTest::SetUpTestSuite() {
    suiteDir_ = new testkit::TempDir();
    root_ = new testkit::Credential(testkit::makeRoot("Ostrova Java Test Root"));
    testkit::CertSpec spec = testkit::signerSpec("Niccol\xC3\xB2", "Rossi", "TINIT-RSSNCL80A01D704X");
    spec.subject = {
        {"C", "IT", V_ASN1_PRINTABLESTRING},
        // UTF-8 with a supplementary character, and markup.
        {"O", "Societ\xC3\xA0 \"Uno\" & Due"},
        // ISO-8859-1 bytes as a T61String: "Forli" with a grave i.
        {"L", "Forl\xEC", V_ASN1_T61STRING},
        {"SN", "Rossi"},
        {"GN", "Niccol\xC3\xB2"},
        {"serialNumber", "TINIT-RSSNCL80A01D704X", V_ASN1_PRINTABLESTRING},
        {"CN", "Niccol\xC3\xB2 Rossi \xF0\x9D\x84\x9E <&>"},
    };
    cardCert_ = new testkit::Credential(root_->issue(spec));
    tsaRoot_ = new testkit::Credential(testkit::makeRoot("Ostrova Java Test TSA Root"));
    testkit::TsaServerOptions tsaOptions;
    tsaOptions.user = kTsaUser;
    tsaOptions.password = kTsaPassword;
    tsa_ = new testkit::TsaServer(testkit::makeTsa(*tsaRoot_), tsaOptions);
    tsaRoot_->writeCertPem(tsaRootPath());
    service_ = new testkit::remote::RemoteService();
}

// Objects are deleted in reverse of their creation, and the pointers are reset to null afterwards.
void MalvocTest::TearDownTestSuite() {
    delete service_;
    delete tsa_;
    delete tsaRoot_;
    delete cardCert_;
    delete root_;
    delete suiteDir_;
    service_ = nullptr;
    tsa_ = nullptr;
    tsaRoot_ = nullptr;
    cardCert_ = nullptr;
    root_ = nullptr;
    suiteDir_ = nullptr;
}

void MalvocTest::SetUp() {
    // Reset first, so the requests and sessions a test counts are its own.
    service_->reset();
    // Assigning a new store destroys the previous test's store through the unique_ptr.
    hsm_ = std::make_unique<testkit::pkcs11::SoftHsm>();
    hsm_->createToken(card_);
    // The key and the certificate share the id kCardKeyId and the label "firma".
    hsm_->importPrivateKey(card_, kCardKeyId, "firma", cardCert_->keyDer());
    hsm_->importCertificate(card_, kCardKeyId, "firma", cardCert_->certDer());
    hsm_->createToken({"Vuota", "12345678", "87654321"});
    home_.writeTokenList({{"SoftHSM", std::string(testkit::pkcs11::kSoftHsmModule)}});
    // Without the test anchor, the home folder gets no root database.
    if (testkit::rootdb::testAnchorAvailable()) {
        const halvard::X509Ptr accountCa = testkit::loadCert(service_->caPemPath());
        home_.writeRootDb({root_->cert(), accountCa.get()});
    }
    home_.installRootCer(testkit::remote::RemoteService::rootCerPath());
}

JvmRun MalvocTest::run(const std::vector<Call>& calls, const JvmOptions& options) {
    JvmRun result = runJvm(calls, options);
    expectCleanRun(result, calls.size());
    return result;
}

// The slot number is given as decimal text, because call parameters are texts.
std::string MalvocTest::cardSlot() const { return std::to_string(hsm_->slotOf(card_.label)); }

std::string MalvocTest::writeDocument(const std::string& path) {
    std::string bytes = "documento di prova\r\n";
    // Each byte is i*31+7 truncated to char: i=0 gives 7 and i=1 gives 38. Together with the CR LF
    // line before them, the bytes are not plain text, which tests how binary content is handled.
    for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>(i * 31 + 7));
    testkit::writeFile(path, bytes);
    return bytes;
}

std::vector<Param> MalvocTest::timeMarkParams(const std::string& file, const std::string& out, int digest) {
    // Fifteen parameters: the file, a null at 1, the digest as text, the authority URL, the user,
    // the password, and out at 6, followed by eight nulls at 7 to 14.
    return {file,        kNull,    std::to_string(digest),
            tsa_->url(), kTsaUser, kTsaPassword,
            out,         kNull,    kNull,
            kNull,       kNull,    kNull,
            kNull,       kNull,    kNull};
}

}  // namespace malvoctest
