// CRL answers: CRLs served over HTTP by the test server and over LDAP by a
// private slapd, directly and through microsocks.
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "microsocks.h"
#include "revocation_fixture.h"
#include "slapd.h"
#include "verify/revocation.h"

namespace revtest {
namespace {

using testkit::Credential;
using testkit::CrlSpec;

// Adds one step to the revocation fixture's setup; the tests use check, certWith, log and HttpPeer
// from that fixture.
class CrlTest : public RevocationTest {
protected:
    void SetUp() override {
        RevocationTest::SetUp();
        // A failed download must not take the rest of the table offline.
        Callback::answer = 0;
    }
};

// The root with the algorithm of its key changed to one nobody knows: the
// certificate still parses, its key does not.
halvard::X509Ptr withUnreadableKey(const Credential& cert) {
    // Works on the DER of the certificate: the first place where the nine bytes named rsa occur
    // gets its last byte set to 0x7F, and the changed bytes are parsed again; without a match it
    // returns null.
    std::string der = cert.certDer();
    const std::string rsa("\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01", 9);
    const size_t at = der.find(rsa);
    if (at == std::string::npos) return nullptr;
    der[at + rsa.size() - 1] = 0x7F;
    return halvard::X509Ptr(testkit::certFromBytes(der).release());
}

// Each case gets its own path /crl/i and a certificate pointing there, so every check downloads
// its own CRL; the body is built after the certificate so that it can list the certificate's
// serial number.
TEST_F(CrlTest, StatusesFromCrlsServedOverHttp) {
    HttpPeer peer;
    const time_t now = time(nullptr);
    const time_t revokedAt = now - 10 * kDay;
    // The root's certificate with a fresh RSA key: CRLs it signs name the right issuer but do not
    // verify against the root's key.
    const Credential otherKey(root_->certRef(), testkit::newRsaKey());
    struct Case {
        const char* name;
        // The body served for the certificate (which is made first).
        std::function<Reply(const Credential& cert)> body;
        int64_t date;
        int expected;
    };
    // The spec is taken by value, so each call starts from the defaults unless a spec is passed
    // in.
    auto crlOf = [&](std::vector<testkit::RevokedEntry> revoked, CrlSpec spec = {}) {
        spec.revoked = std::move(revoked);
        return testkit::makeCrlDer(*root_, spec);
    };
    // Wraps a body maker into a reply with status 200; used for PEM and plain text bodies as well.
    auto der = [&](auto make) { return [make](const Credential& c) { return Reply{200, make(c)}; }; };
    // Last update ten days back, next update one day back: expired now, whatever date the check is
    // given.
    const auto expired = der([&](const Credential&) {
        CrlSpec spec;
        spec.lastUpdate = now - 10 * kDay;
        spec.nextUpdate = now - kDay;
        return crlOf({}, spec);
    });
    // A revocation counts from its date on: checked a day before revokedAt the certificate is
    // good, at revokedAt it is revoked. A CRL without a next update, an unparsable or empty body,
    // or a 404 gives TOLM_CRL_UNUSABLE.
    const Case cases[] = {
        {"DER, not listed", der([&](const Credential&) { return crlOf({}); }), now, TOLM_REV_GOOD},
        {"PEM, not listed", der([&](const Credential&) { return testkit::pemFromCrlDer(crlOf({})); }), now,
         TOLM_REV_GOOD},
        {"PEM after other text",
         der([&](const Credential&) { return "CRL of the test CA\n" + testkit::pemFromCrlDer(crlOf({})); }), now,
         TOLM_REV_GOOD},
        {"revoked without a reason code",
         der([&](const Credential& c) { return crlOf({testkit::revokedEntry(c, revokedAt)}); }), now, TOLM_REV_REVOKED},
        {"revoked for key compromise", der([&](const Credential& c) {
             // Key compromise still gives TOLM_REV_REVOKED, while the hold reason below gives
             // TOLM_REV_SUSPENDED.
             return testkit::pemFromCrlDer(crlOf({testkit::revokedEntry(c, revokedAt, CRL_REASON_KEY_COMPROMISE)}));
         }),
         now, TOLM_REV_REVOKED},
        {"on hold", der([&](const Credential& c) {
             return crlOf({testkit::revokedEntry(c, revokedAt, CRL_REASON_CERTIFICATE_HOLD)});
         }),
         now, TOLM_REV_SUSPENDED},
        {"revoked after the date",
         der([&](const Credential& c) { return crlOf({testkit::revokedEntry(c, revokedAt, 1)}); }), revokedAt - kDay,
         TOLM_REV_GOOD},
        {"revoked at the date", der([&](const Credential& c) { return crlOf({testkit::revokedEntry(c, revokedAt)}); }),
         revokedAt, TOLM_REV_REVOKED},
        {"other certificates revoked",
         der([&](const Credential&) { return crlOf({testkit::revokedEntry(certWith("", ""), revokedAt)}); }), now,
         TOLM_REV_GOOD},
        {"last update in the future is accepted", der([&](const Credential& c) {
             CrlSpec spec;
             // A last update a day ahead is not held against the CRL while a next update is
             // present.
             spec.lastUpdate = now + kDay;
             return crlOf({testkit::revokedEntry(c, revokedAt)}, spec);
         }),
         now, TOLM_REV_REVOKED},
        {"next update passed", expired, now, TOLM_CRL_UNUSABLE},
        // Measured now, whatever the verification date.
        {"next update passed, an old date", expired, now - 5 * kDay, TOLM_CRL_UNUSABLE},
        {"no next update", der([&](const Credential&) {
             CrlSpec spec;
             spec.withNextUpdate = false;
             return crlOf({}, spec);
         }),
         now, TOLM_CRL_UNUSABLE},
        {"no next update, last update in the future", der([&](const Credential&) {
             CrlSpec spec;
             spec.withNextUpdate = false;
             spec.lastUpdate = now + kDay;
             return crlOf({}, spec);
         }),
         now, TOLM_CRL_UNUSABLE},
        {"signed with another key", der([&](const Credential&) { return testkit::makeCrlDer(otherKey); }), now,
         TOLM_CRL_UNUSABLE},
        {"not a CRL", der([](const Credential&) { return std::string("-----BEGIN X509 CRL-----\nno\n"); }), now,
         TOLM_CRL_UNUSABLE},
        {"PEM markers the wrong way round", der([&](const Credential&) {
             std::string pem = testkit::pemFromCrlDer(crlOf({}));
             // The END line is moved ahead of the body and the original END line dropped.
             return "-----END X509 CRL-----\n" + pem.substr(0, pem.find("-----END"));
         }),
         now, TOLM_CRL_UNUSABLE},
        {"empty", der([](const Credential&) { return std::string(); }), now, TOLM_CRL_UNUSABLE},
        {"not found",
         [](const Credential&) {
             return Reply{404, ""};
         },
         now, TOLM_CRL_UNUSABLE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string path = "/crl/" + std::to_string(i);
        const Credential cert = certWith(peer.url(path), "");
        const Reply reply = cases[i].body(cert);
        // The reply is copied into the handler, so the served body does not depend on this
        // iteration's locals.
        peer.serve(path, [reply](const std::string&) { return reply; });
        const TOLM_CERT record = check(cert, cases[i].date);
        EXPECT_EQ(record.CrlStatus, cases[i].expected);
        // With an empty second argument to certWith, the OCSP status is TOLM_OCSP_NO_ADDRESS in
        // every case.
        EXPECT_EQ(record.OcspStatus, TOLM_OCSP_NO_ADDRESS);
    }
}

TEST_F(CrlTest, NoDistributionPointOrAnIssuerWithoutAUsableKey) {
    // No distribution point gives TOLM_CRL_UNUSABLE, while an issuer key that cannot be read gives
    // TOLM_REV_ERROR and a log record.
    EXPECT_EQ(check(certWith("", "")).CrlStatus, TOLM_CRL_UNUSABLE);

    HttpPeer peer;
    peer.serveBytes("/crl", testkit::makeCrlDer(*root_));
    const Credential cert = certWith(peer.url("/crl"), "");
    halvard::X509Ptr broken = withUnreadableKey(*root_);
    ASSERT_TRUE(broken);
    // Confirms the changed certificate really has no readable key before its result is tested.
    ASSERT_EQ(X509_get0_pubkey(broken.get()), nullptr);
    EXPECT_EQ(
        halvard::verify::crlStatus(cert.cert(), broken.get(), {}, halvard::verify::CrlSource::download, time(nullptr)),
        TOLM_REV_ERROR);
    EXPECT_NE(log().find("CRL_verify():getting the issuer's public key failed"), std::string::npos);
}

// The lines around the release of a checked CRL are debug records: there at
// level 2 (errors and debug), gone at level 1, never written as INFO.
TEST_F(CrlTest, TheReleaseOfACrlIsLoggedAsDebug) {
    HttpPeer peer;
    peer.serveBytes("/crl", testkit::makeCrlDer(*root_));
    const Credential cert = certWith(peer.url("/crl"), "");
    const char* const lines[] = {"CRL_validitycheck():Scarico la memoria", "CRL_validitycheck():Memoria scaricata"};
    // Each level reads only the log text written since the level began, so records from an earlier
    // level do not count.
    for (const int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        const size_t before = log().size();
        TRACE_setDebugMode(level);
        EXPECT_EQ(check(cert).CrlStatus, TOLM_REV_GOOD);
        const std::string text = log().substr(before);
        for (const char* line : lines) {
            SCOPED_TRACE(line);
            const size_t at = text.find(std::string("\tMessage: ") + line + "\n");
            if (level == 1) {
                EXPECT_EQ(at, std::string::npos) << text;
                continue;
            }
            ASSERT_NE(at, std::string::npos) << text;
            // The kind of the record whose message the line is.
            const size_t head = text.rfind(":\n\tFunction:", at);
            ASSERT_NE(head, std::string::npos);
            const size_t kind = text.rfind(' ', head) + 1;
            EXPECT_EQ(text.substr(kind, head - kind), "DEBUG");
        }
    }
}

// Serial numbers of other certificates, each one eight bytes that a test can
// find in the CRL's DER.
std::string otherSerialHex(unsigned index) {
    char hex[17];
    // Four fixed hex digits followed by the index as twelve zero-padded ones: 16 digits make 8
    // bytes, and 17 leaves room for the terminator; index 2000 ends in 0000000007D0.
    snprintf(hex, sizeof hex, "7E57%012X", index);
    return hex;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    // Only the names are kept; sorted so two listings compare regardless of directory order.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A CRL is read from its file entry by entry: the certificate's entry is
// found however far down the list it lies, and the signature covers every
// entry, also those never kept in memory.
TEST_F(CrlTest, ALongCrlIsReadEntryByEntry) {
    HttpPeer peer;
    const time_t revokedAt = time(nullptr) - kDay;
    // 4000 other entries put the certificate's own entry, with the hold reason, last in the list.
    constexpr unsigned kOthers = 4000;
    auto longCrl = [&](const Credential* listed) {
        CrlSpec spec;
        for (unsigned i = 0; i < kOthers; ++i) spec.revoked.push_back({otherSerialHex(i), revokedAt, -1});
        if (listed != nullptr)
            spec.revoked.push_back(testkit::revokedEntry(*listed, revokedAt, CRL_REASON_CERTIFICATE_HOLD));
        return testkit::makeCrlDer(*root_, spec);
    };
    // One byte of another certificate's serial number changed, half way down.
    auto tampered = [](std::string der) {
        std::string serial;
        // Turns the 16 hex digits of entry 2000's serial into its 8 bytes, finds them in the DER
        // and flips the low bit of the last one, so only the signature check can notice.
        for (size_t i = 0; i < 16; i += 2)
            serial.push_back(static_cast<char>(std::stoi(otherSerialHex(kOthers / 2).substr(i, 2), nullptr, 16)));
        const size_t at = der.find(serial);
        if (at != std::string::npos) der[at + serial.size() - 1] ^= 0x01;
        return der;
    };
    struct Case {
        const char* name;
        std::function<std::string(const Credential&)> body;
        int expected;
    };
    const Case cases[] = {
        {"DER, listed last", [&](const Credential& c) { return longCrl(&c); }, TOLM_REV_SUSPENDED},
        {"PEM, listed last", [&](const Credential& c) { return testkit::pemFromCrlDer(longCrl(&c)); },
         TOLM_REV_SUSPENDED},
        {"not listed", [&](const Credential&) { return longCrl(nullptr); }, TOLM_REV_GOOD},
        {"another entry changed", [&](const Credential& c) { return tampered(longCrl(&c)); }, TOLM_CRL_UNUSABLE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string path = "/long/" + std::to_string(i);
        const Credential cert = certWith(peer.url(path), "");
        peer.serveBytes(path, cases[i].body(cert));
        EXPECT_EQ(check(cert).CrlStatus, cases[i].expected);
        // Again from the cache, which was written and is read in pieces.
        EXPECT_EQ(check(cert).CrlStatus, cases[i].expected);
        // A usable CRL is answered from the cache on the second check, one hit; an unusable one is
        // fetched again, two hits.
        EXPECT_EQ(peer.hits(path), cases[i].expected == TOLM_CRL_UNUSABLE ? 2 : 1);
    }
}

// A CRL signed with RSASSA-PSS, which names no separate digest: OpenSSL
// checks it over the whole CRL, so it is read whole (it is small).
std::string pssCrlDer(const Credential& issuer, X509* listed) {
    // Version value 1, last update an hour back, next update seven days ahead; a listed
    // certificate gets that last update as its revocation date. The salt is as long as the digest,
    // and any signing failure gives an empty string.
    halvard::X509CrlPtr crl(X509_CRL_new());
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.cert()));
    halvard::Asn1TimePtr last(ASN1_TIME_adj(nullptr, time(nullptr), 0, -3600));
    halvard::Asn1TimePtr next(ASN1_TIME_adj(nullptr, time(nullptr), 7, 0));
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    X509_CRL_set1_nextUpdate(crl.get(), next.get());
    if (listed != nullptr) {
        X509_REVOKED* entry = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(listed));
        X509_REVOKED_set_revocationDate(entry, last.get());
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    halvard::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyCtx = nullptr;
    if (!ctx || EVP_DigestSignInit(ctx.get(), &keyCtx, EVP_sha256(), nullptr, issuer.key()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(keyCtx, RSA_PSS_SALTLEN_DIGEST) != 1 ||
        X509_CRL_sign_ctx(crl.get(), ctx.get()) <= 0)
        return "";
    unsigned char* der = nullptr;
    const int length = i2d_X509_CRL(crl.get(), &der);
    // A negative length gives an empty string.
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

TEST_F(CrlTest, ACrlSignedWithPssIsCheckedWhole) {
    HttpPeer peer;
    const Credential otherKey(root_->certRef(), testkit::newRsaKey());
    struct Case {
        const char* name;
        const Credential* signer;
        bool listed;
        int expected;
    };
    // The third case signs with the second key and must be refused.
    const Case cases[] = {
        {"listed", root_, true, TOLM_REV_REVOKED},
        {"not listed", root_, false, TOLM_REV_GOOD},
        {"signed with another key", &otherKey, true, TOLM_CRL_UNUSABLE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string path = "/pss/" + std::to_string(i);
        const Credential cert = certWith(peer.url(path), "");
        const std::string crl = pssCrlDer(*cases[i].signer, cases[i].listed ? cert.cert() : nullptr);
        ASSERT_FALSE(crl.empty());
        peer.serveBytes(path, crl);
        EXPECT_EQ(check(cert).CrlStatus, cases[i].expected);
    }
}

// A CRL larger than the cap of its transfer is refused as it arrives, as a
// failed download (the callback is asked); a CRL of exactly the cap is read.
// Neither leaves a file behind, in the user's folder or in TMPDIR.
TEST_F(CrlTest, ACrlOverItsCapIsRefusedAndLeavesNoFile) {
    HttpPeer peer;
    // TMPDIR points at a fresh empty folder, so any temporary file the download left would show
    // there.
    const std::string tmp = dir_.file("tmp");
    std::filesystem::create_directories(tmp);
    testkit::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    const Credential cert = certWith(peer.url("/crl"), "");
    CrlSpec spec;
    // 500 other entries with date 0 and the certificate's own after them; the caps below are set
    // from this CRL's exact size.
    for (unsigned i = 0; i < 500; ++i) spec.revoked.push_back({otherSerialHex(i), 0, -1});
    spec.revoked.push_back(testkit::revokedEntry(cert));
    const std::string crl = testkit::makeCrlDer(*root_, spec);
    peer.serveBytes("/crl", crl);
    const std::string ostrova = dir_.file("user/.Ostrova");
    // Listing taken before either download, to compare after each one.
    const std::vector<std::string> before = entriesOf(ostrova);

    struct Case {
        const char* name;
        size_t cap;
        bool read;
    };
    const Case cases[] = {
        {"one byte over the cap", crl.size() - 1, false},
        {"exactly the cap", crl.size(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int calls = Callback::calls;
        {
            std::optional<halvard::CrlOnDisk> got =
                halvard::verify::downloadCrl(peer.url("/crl").c_str(), {}, cert.cert(), c.cap);
            ASSERT_EQ(got.has_value(), c.read);
            if (got) {
                EXPECT_EQ(got->derSize, crl.size());
                // 500, the number of entries ahead of the certificate's own.
                EXPECT_EQ(got->position, 500);
            }
        }
        // A refusal asks the callback once; a read asks it nothing.
        EXPECT_EQ(Callback::calls - calls, c.read ? 0 : 1);
        EXPECT_EQ(entriesOf(ostrova), before);
        EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
    }
    // Written by the over-cap round.
    EXPECT_NE(log().find("download_crl(): failed"), std::string::npos);
}

// good and revoked point at the same directory entry, whose CRL lists only revoked, on hold;
// missing points at an entry never stored.
TEST_F(CrlTest, CrlsOverLdapDirectlyAndThroughSocks5) {
    testkit::Slapd slapd;
    const Credential good = certWith(slapd.url("cn=ca,o=test?certificateRevocationList;binary"), "");
    const Credential revoked = certWith(slapd.url("cn=ca,o=test?certificateRevocationList;binary"), "");
    const Credential missing = certWith(slapd.url("cn=missing,o=test?certificateRevocationList;binary"), "");
    CrlSpec spec;
    spec.revoked = {testkit::revokedEntry(revoked, time(nullptr) - kDay, CRL_REASON_CERTIFICATE_HOLD)};
    const std::string crl = testkit::makeCrlDer(*root_, spec);
    slapd.putCrl("ca", crl);

    testkit::Microsocks open;
    testkit::Microsocks guarded({"crl-reader", "s0cks-pw"});
    // Kept as strings so the c_str pointers inside the Transport values stay valid through the
    // loop.
    const std::string openPort = open.portText();
    const std::string guardedPort = guarded.portText();
    struct Case {
        const char* name;
        halvard::net::Transport transport;
    };
    // The fifth to eighth fields carry the SOCKS5 host, port, user and password; an empty
    // Transport connects directly.
    const Case cases[] = {
        {"directly", {}},
        {"through SOCKS5", {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", openPort.c_str(), nullptr, nullptr}},
        {"through SOCKS5 with user and password",
         {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", guardedPort.c_str(), "crl-reader", "s0cks-pw"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each certificate's CRL is cached after the first look; the cache
        // is emptied so that every way downloads.
        std::filesystem::remove(dir_.file("user/.Ostrova/crl.db"));
        EXPECT_EQ(check(good, time(nullptr), c.transport).CrlStatus, TOLM_REV_GOOD);
        // The cached CRL is byte for byte the one stored in slapd.
        EXPECT_EQ(cachedCrl(good), crl);
        EXPECT_EQ(check(revoked, time(nullptr), c.transport).CrlStatus, TOLM_REV_SUSPENDED);
        EXPECT_EQ(check(missing, time(nullptr), c.transport).CrlStatus, TOLM_CRL_UNUSABLE);
    }
    std::filesystem::remove(dir_.file("user/.Ostrova/crl.db"));
    // A wrong password at the guarded proxy makes the download fail, so the check reports
    // TOLM_CRL_UNUSABLE.
    const halvard::net::Transport wrongPassword{
        nullptr, nullptr, nullptr, nullptr, "127.0.0.1", guardedPort.c_str(), "crl-reader", "wrong"};
    testkit::CaptureStderr err;
    EXPECT_EQ(check(good, time(nullptr), wrongPassword).CrlStatus, TOLM_CRL_UNUSABLE);
    // Exactly one line on stderr, from the SOCKS5 user authentication.
    EXPECT_EQ(err.text(), "socksldap: user auth send error\n");
}

}  // namespace
}  // namespace revtest
