// The CRL address of a certificate: only a URI that is the first name of the
// first distribution point's full name counts.
#include <gtest/gtest.h>

#include "db/distribution_point.h"
#include "db_fixture.h"

namespace {

namespace der = testkit::der;
using testkit::Credential;

// CRLDistributionPoints with one point whose full name holds the given
// general names (already encoded).
std::string fullNamePoint(const std::string& generalNames) {
    // The outer 0xA0 is the point's distributionPoint field and the inner 0xA0 its fullName
    // choice, per the X.509 CRLDistributionPoints syntax; callers wrap the points in the outer
    // SEQUENCE.
    return der::seq(der::tlv(0xA0, der::tlv(0xA0, generalNames)));
}
std::string uri(const std::string& text) { return der::tlv(0x86, text); }
std::string dns(const std::string& text) { return der::tlv(0x82, text); }

TEST(DistributionPoint, OnlyAFirstUriCounts) {
    // A point named relative to the issuer instead of by a full name, so it holds no URI at all.
    const std::string relativeName =
        der::seq(der::tlv(0xA0, der::tlv(0xA1, der::seq(der::oid("2.5.4.3") + der::utf8("CRL1")))));
    // A directory name whose text reads like a URL: only the URI name type counts, not text that
    // looks like one.
    const std::string directoryName =
        der::tlv(0xA4, der::seq(der::set(der::seq(der::oid("2.5.4.3") + der::utf8("http://127.0.0.1/dir.crl")))));
    struct Case {
        const char* name;
        std::optional<std::string> extension;  // none: no extension at all
        std::optional<std::string> url;
    };
    // Each case gives the extension's DER, or none, and the URL expected back; any name before the
    // URI, a URI only in a later point, or a NUL byte inside it yields no URL.
    const Case cases[] = {
        {"http URI", der::seq(fullNamePoint(uri("http://127.0.0.1/a.crl"))), std::string("http://127.0.0.1/a.crl")},
        {"ldap URI", der::seq(fullNamePoint(uri("ldap://127.0.0.1/cn=CA?certificateRevocationList;binary"))),
         std::string("ldap://127.0.0.1/cn=CA?certificateRevocationList;binary")},
        {"URI after a DNS name", der::seq(fullNamePoint(dns("127.0.0.1") + uri("http://127.0.0.1/b.crl"))),
         std::nullopt},
        {"directory name", der::seq(fullNamePoint(directoryName)), std::nullopt},
        {"relative name", der::seq(relativeName), std::nullopt},
        {"URI only in the second point",
         der::seq(fullNamePoint(dns("127.0.0.1")) + fullNamePoint(uri("http://127.0.0.1/c.crl"))), std::nullopt},
        {"second URI of the first point ignored",
         der::seq(fullNamePoint(uri("http://127.0.0.1/d.crl") + uri("http://127.0.0.1/e.crl"))),
         std::string("http://127.0.0.1/d.crl")},
        {"URI with a NUL byte", der::seq(fullNamePoint(uri(std::string("http://127.0.0.1/\0.crl", 22)))), std::nullopt},
        {"point without a name", der::seq(der::seq(der::tlv(0x81, std::string("\x06\x40", 2)))), std::nullopt},
        {"no extension", std::nullopt, std::nullopt},
    };
    Credential root = testkit::makeRoot("Distribution Root");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::CertSpec spec = testkit::signerSpec("Carla", "Points", "TINIT-CARLA");
        if (c.extension) spec.extra.push_back({"2.5.29.31", *c.extension, false});
        Credential leaf = root.issue(spec);
        EXPECT_EQ(halvard::rootdb::crlDistributionPointUrl(leaf.cert()), c.url);
    }
    // A null certificate gives no URL rather than failing.
    EXPECT_EQ(halvard::rootdb::crlDistributionPointUrl(nullptr), std::nullopt);
}

}  // namespace
