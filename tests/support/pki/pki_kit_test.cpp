// The kit's own checks: chains verify with OpenSSL, files round-trip, and
// the hand-made DER reads back with an independent parser.
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pki_kit.h"
#include "temp_dir.h"

namespace {

using namespace testkit;

// The root is the only trusted certificate, and the intermediate is offered as untrusted; a
// purpose of 0 keeps OpenSSL's default checks. A failure is recorded non-fatally with its reason
// text, and the result is still returned so the caller's expectation fails as well.
int verifyChain(X509* leaf, X509* root, X509* intermediate, int purpose) {
    halvard::X509StorePtr store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), root);
    halvard::BorrowedCertStackPtr untrusted(sk_X509_new_null());
    if (intermediate != nullptr) sk_X509_push(untrusted.get(), intermediate);
    halvard::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get());
    if (purpose != 0) X509_STORE_CTX_set_purpose(ctx.get(), purpose);
    int ok = X509_verify_cert(ctx.get());
    if (ok != 1) ADD_FAILURE() << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    return ok;
}

// Only stdout is captured, which is why callers append 2>&1. A failed popen returns an empty
// string, so the following find expectations fail and print the empty text.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The signer is checked through the intermediate with default checks. The server is checked
// directly under the root for the SSL server purpose, and then against its DNS and IP SAN entries.
TEST(PkiKit, ChainsVerify) {
    Credential root = makeRoot("Kit Root");
    Credential ca = makeIntermediate(root, "Kit Signing CA");
    Credential signer = ca.issue(signerSpec("MARIO", "ROSSI", "TINIT-RSSMRA80B29H501U"));
    EXPECT_EQ(verifyChain(signer.cert(), root.cert(), ca.cert(), 0), 1);

    Credential server = makeServer(root);
    EXPECT_EQ(verifyChain(server.cert(), root.cert(), nullptr, X509_PURPOSE_SSL_SERVER), 1);
    EXPECT_EQ(X509_check_host(server.cert(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(server.cert(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(server.cert(), "::1", 0), 1);
}

TEST(PkiKit, DatabaseSignerPassesSmimeVerification) {
    DatabaseSigning db = makeDatabaseSigning();
    const std::string content = "SQLite format 3";
    halvard::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // PKCS7_BINARY signs the bytes without text canonicalization, and the signer certificate is
    // embedded, so the verification below needs only the anchor in the store.
    halvard::PKCS7Ptr p7(PKCS7_sign(db.signer.cert(), db.signer.key(), nullptr, in.get(), PKCS7_BINARY));
    ASSERT_TRUE(p7);
    halvard::X509StorePtr store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), db.anchor.cert());
    EXPECT_EQ(PKCS7_verify(p7.get(), nullptr, store.get(), nullptr, nullptr, 0), 1);

    // Another anchor of the same name does not verify it.
    DatabaseSigning other = makeDatabaseSigning();
    halvard::X509StorePtr wrong(X509_STORE_new());
    X509_STORE_add_cert(wrong.get(), other.anchor.cert());
    EXPECT_NE(PKCS7_verify(p7.get(), nullptr, wrong.get(), nullptr, nullptr, 0), 1);
}

TEST(PkiKit, FilesRoundTrip) {
    TempDir dir;
    Credential root = makeRoot("Kit Root");
    root.writeCertPem(dir.file("root.pem"));
    root.writeCertDer(dir.file("root.der"));
    root.writeKeyPem(dir.file("root.key"));
    root.writeKeyDer(dir.file("root.key.der"));
    for (const char* name : {"root.pem", "root.der"}) {
        SCOPED_TRACE(name);
        halvard::X509Ptr back = loadCert(dir.file(name));
        // X509_cmp returns 0 when the reloaded certificate matches the original exactly; the key
        // loop compares public key material with EVP_PKEY_eq.
        EXPECT_EQ(X509_cmp(back.get(), root.cert()), 0);
    }
    for (const char* name : {"root.key", "root.key.der"}) {
        SCOPED_TRACE(name);
        halvard::PKeyPtr key = loadKey(dir.file(name));
        EXPECT_EQ(EVP_PKEY_eq(key.get(), root.key()), 1);
    }
    Credential ca = makeIntermediate(root, "Kit CA");
    writeChainPem(dir.file("chain.pem"), {&ca, &root});
    EXPECT_EQ(readFile(dir.file("chain.pem")), ca.certPem() + root.certPem());
}

TEST(PkiKit, HandMadeExtensionsReadBackWithAsn1parse) {
    Credential root = makeRoot("Kit Root");
    CertSpec spec = signerSpec("MARIO", "ROSSI", "TINIT-RSSMRA80B29H501U");
    // longForm true makes the statements use long-form lengths, checking that the parser still
    // accepts this BER form. The checks run the openssl command-line tool, so it must be on PATH.
    spec.qcStatements = qc::statements({qc::pds("https://example.invalid/pds", "it"), qc::compliance(),
                                        qc::limitValue("EUR", 200, -2), qc::retentionPeriod(20), qc::sscd()},
                                       true);
    spec.crlUrls = {"http://127.0.0.1/ca.crl", "ldap://127.0.0.1/cn=CA?certificateRevocationList;binary"};
    spec.ocspUrls = {"http://127.0.0.1:8080/ocsp"};
    spec.policies = {"1.3.76.16.6"};
    Credential signer = root.issue(spec);

    TempDir dir;
    signer.writeCertPem(dir.file("signer.pem"));
    std::string text = run("openssl x509 -noout -text -in " + dir.file("signer.pem") + " 2>&1");
    EXPECT_NE(text.find("URI:ldap://127.0.0.1/cn=CA?certificateRevocationList;binary"), std::string::npos) << text;
    EXPECT_NE(text.find("OCSP - URI:http://127.0.0.1:8080/ocsp"), std::string::npos) << text;
    EXPECT_NE(text.find("Non Repudiation"), std::string::npos) << text;
    EXPECT_NE(text.find("Policy: 1.3.76.16.6"), std::string::npos) << text;

    // The QC extension value is itself DER: parse it on its own.
    testkit::writeFile(dir.file("qc.der"), spec.qcStatements);
    std::string qcText = run("openssl asn1parse -inform DER -in " + dir.file("qc.der") + " 2>&1");
    EXPECT_NE(qcText.find("0.4.0.1862.1.4"), std::string::npos) << qcText;
    EXPECT_NE(qcText.find(":EUR"), std::string::npos) << qcText;
    EXPECT_NE(qcText.find("INTEGER           :C8"), std::string::npos) << qcText;   // 200
    EXPECT_NE(qcText.find("INTEGER           :-02"), std::string::npos) << qcText;  // -2
    EXPECT_EQ(qcText.find("Error"), std::string::npos) << qcText;
}

// The minimal two's complement cases: 128 needs a leading 00, or its high bit would read as
// negative, and -129 becomes FF7F. The last case forces a long-form length, so length 2 is written
// as 81 02.
TEST(PkiKit, DerIntegersAreMinimal) {
    EXPECT_EQ(der::toHex(der::integer(0)), "020100");
    EXPECT_EQ(der::toHex(der::integer(127)), "02017F");
    EXPECT_EQ(der::toHex(der::integer(128)), "02020080");
    EXPECT_EQ(der::toHex(der::integer(200)), "020200C8");
    EXPECT_EQ(der::toHex(der::integer(-1)), "0201FF");
    EXPECT_EQ(der::toHex(der::integer(-129)), "0202FF7F");
    EXPECT_EQ(der::toHex(der::tlv(0x04, "ab", true)), "0481026162");
}

}  // namespace
