// The CRL file reader against cut and changed CRLs: a CRL cut anywhere is
// refused, and a changed byte anywhere is refused or read within the file
// (the sanitized build sees any read past what was given). Whatever it
// reads keeps only the entry asked for, at its place in the list.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "common/ossl.h"
#include "db/crl_file.h"
#include "pki_kit.h"
#include "platform/posix/posix_file.h"
#include "revocation.h"

namespace {

using testkit::Credential;

std::optional<halvard::CrlOnDisk> readDer(const std::string& bytes, const ASN1_INTEGER* serial) {
    halvard::CrlFile file = halvard::CrlFile::make();
    if (!file.made() || !platform::writeAll(file.fd(), bytes.data(), bytes.size())) return std::nullopt;
    return halvard::readDerCrl(std::move(file), serial);
}

TEST(CrlFileReader, CutOrChangedCrlsAreRefusedOrReadWithinTheFile) {
    const Credential root = testkit::makeRoot("CRL File Root");
    const Credential listed = root.issue(testkit::signerSpec("Lia", "Listed", "TINIT-LIA"));
    testkit::CrlSpec spec;
    for (int i = 0; i < 3; ++i)
        spec.revoked.push_back(
            testkit::revokedEntry(root.issue(testkit::signerSpec("Altro", std::to_string(i), "TINIT-X"))));
    spec.revoked.push_back(testkit::revokedEntry(listed, 0, 1));
    const std::string crl = testkit::makeCrlDer(root, spec);
    const ASN1_INTEGER* serial = X509_get0_serialNumber(listed.cert());

    // The entries stand in the order OpenSSL wrote them (sorted by serial,
    // which is random): where the listed one is, OpenSSL's own reading says.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(crl.data());
    halvard::X509CrlPtr parsed(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(crl.size())));
    ASSERT_TRUE(parsed);
    int listedAt = -1;
    for (int i = 0; i < sk_X509_REVOKED_num(X509_CRL_get_REVOKED(parsed.get())); ++i)
        if (ASN1_INTEGER_cmp(
                X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(X509_CRL_get_REVOKED(parsed.get()), i)), serial) ==
            0)
            listedAt = i;
    ASSERT_GE(listedAt, 0);

    std::optional<halvard::CrlOnDisk> whole = readDer(crl, serial);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->derSize, crl.size());
    EXPECT_EQ(whole->position, listedAt);
    EXPECT_EQ(sk_X509_REVOKED_num(X509_CRL_get_REVOKED(whole->outline.get())), 1);
    EXPECT_EQ(halvard::verifyCrlSignature(*whole, X509_get0_pubkey(root.cert())), 1);
    EXPECT_TRUE(readDer(crl + "trailing", serial));

    for (size_t cut = 0; cut < crl.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_FALSE(readDer(crl.substr(0, cut), serial));
    }
    for (size_t at = 0; at < crl.size(); ++at) {
        SCOPED_TRACE("byte changed at " + std::to_string(at));
        std::string changed = crl;
        changed[at] = static_cast<char>(changed[at] ^ 0xA5);
        std::optional<halvard::CrlOnDisk> read = readDer(changed, serial);
        if (!read) continue;
        EXPECT_LE(read->derSize, changed.size());
        // A change inside the signed part never passes the signature.
        if (at >= read->tbsOffset && at < read->tbsOffset + read->tbsSize) {
            EXPECT_NE(halvard::verifyCrlSignature(*read, X509_get0_pubkey(root.cert())), 1);
        }
    }
}

}  // namespace
