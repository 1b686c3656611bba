// OCSP answers: `openssl ocsp` as the responder for the statuses a real
// responder gives, our own responder behind the test HTTP server for the
// replies a real one never gives, and tinyproxy for the CONNECT tunnel every
// OCSP request asks for.
#include <openssl/ocsp.h>

#include <string>
#include <vector>

#include "free_port.h"
#include "openssl_ocsp.h"
#include "revocation_fixture.h"
#include "tinyproxy.h"
#include "verify/revocation.h"

namespace revtest {
namespace {

using testkit::Credential;
using testkit::OcspIndexEntry;
using testkit::OcspReplySpec;
using testkit::OpensslOcsp;
using testkit::OpensslOcspOptions;

class OcspTest : public RevocationTest {
protected:
    // Asks the engine's OCSP check alone for cert against the suite root; the default Transport is
    // what every test but the proxy test uses.
    static int ocsp(const Credential& cert, int64_t date = time(nullptr),
                    const halvard::net::Transport& transport = {}) {
        return halvard::verify::ocspStatus(cert.cert(), root_->cert(), transport, date);
    }
};

TEST_F(OcspTest, StatusesFromOpensslOcspAtTheVerificationDate) {
    const time_t now = time(nullptr);
    // Every revoked entry shares this one time, so a date one day before it must still be good and
    // a date equal to it must already be revoked.
    const time_t revokedAt = now - 10 * kDay;
    struct Case {
        const char* name;
        bool listed;
        bool revoked;
        const char* reason;
        int64_t date;
        int expected;
        // Each case draws its own serial, so one responder index can hold all the cases without
        // clashes.
        std::string serial = testkit::newSerial();
    };
    Case cases[] = {
        {"good", true, false, "", now, TOLM_REV_GOOD},
        {"revoked without a reason", true, true, "", now, TOLM_REV_REVOKED},
        {"revoked for key compromise", true, true, "keyCompromise", now, TOLM_REV_REVOKED},
        {"on hold", true, true, "certificateHold", now, TOLM_REV_SUSPENDED},
        {"revoked after the date", true, true, "keyCompromise", revokedAt - kDay, TOLM_REV_GOOD},
        {"revoked at the date", true, true, "", revokedAt, TOLM_REV_REVOKED},
        {"unknown to the responder", false, false, "", now, TOLM_OCSP_FAILED},
    };
    // A responder credential under the root signs the answers instead of the root itself.
    const Credential delegated = testkit::makeOcspResponder(*root_);
    // The index starts empty and is filled below; the last field is false here and true only in
    // the corrupt-signature case of the next test.
    OpensslOcspOptions options{root_, &delegated, {}, false};
    for (const auto& c : cases) {
        // The unlisted case never enters the index, so the responder answers unknown, which the
        // engine reports as TOLM_OCSP_FAILED rather than a status.
        if (c.listed)
            options.index.push_back(OcspIndexEntry{testkit::hexOfSerial(c.serial), c.revoked, revokedAt, c.reason});
    }
    // Built only after the loop, once the index is complete.
    OpensslOcsp responder(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocsp(certWith("", responder.url(), c.serial), c.date), c.expected);
    }
}

TEST_F(OcspTest, OnlyResponsesSignedForTheIssuerCount) {
    const Credential delegated = testkit::makeOcspResponder(*root_);
    const Credential otherRoot = testkit::makeRoot("Ostrova Other CA");
    const Credential otherResponder = testkit::makeOcspResponder(otherRoot);
    const std::string serial = testkit::newSerial();
    // One entry: the serial is good, with no revocation time and no reason.
    const std::vector<OcspIndexEntry> index = {{testkit::hexOfSerial(serial), false, 0, ""}};
    struct Case {
        const char* name;
        OpensslOcspOptions options;
        int expected;
    };
    // Only faults of the signer give TOLM_REV_ERROR; the two good cases differ only in who signs.
    const Case cases[] = {
        {"signed by the issuer itself", {root_, root_, index, false}, TOLM_REV_GOOD},
        {"signed by the issuer's responder", {root_, &delegated, index, false}, TOLM_REV_GOOD},
        {"a corrupt signature", {root_, &delegated, index, true}, TOLM_REV_ERROR},
        {"the responder of another CA", {&otherRoot, &otherResponder, index, false}, TOLM_REV_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new responder per case, since each case has options of its own.
        OpensslOcsp responder(c.options);
        EXPECT_EQ(ocsp(certWith("", responder.url(), serial)), c.expected);
    }
}

// Replies no real responder sends, from our own behind the HTTP server.
TEST_F(OcspTest, RepliesThatDoNotAnswerTheRequest) {
    // Issued by the right root but without the OCSP signing purpose, so its answers must be
    // rejected.
    const Credential plainCert = certWith("", "");  // certified by the root, not for OCSP signing
    const Credential otherRoot = testkit::makeRoot("Ostrova Foreign CA");
    // Starts from a default OcspReplySpec and applies one change, so each case differs from the
    // good answer in one field.
    auto spec = [](auto change) {
        OcspReplySpec s;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        HttpPeer::Handler handler;
        int expected;
    };
    auto signedBy = [](const Credential& signer, OcspReplySpec s) -> HttpPeer::Handler {
        // signer is captured by reference; plainCert and otherRoot are declared before peer, so
        // they outlive it.
        return [&signer, s](const std::string& request) {
            // The reply is built from the request body, which lets the default spec echo the
            // request's nonce and certificate.
            return Reply{200, testkit::makeOcspResponseDer(request, signer, s)};
        };
    };
    // Faults in the reply's content give TOLM_OCSP_FAILED, faults in its signer TOLM_REV_ERROR.
    const Case cases[] = {
        {"a good answer", signedBy(*root_, {}), TOLM_REV_GOOD},
        {"no nonce", signedBy(*root_, spec([](OcspReplySpec& s) { s.echoNonce = false; })), TOLM_OCSP_FAILED},
        {"another nonce", signedBy(*root_, spec([](OcspReplySpec& s) { s.otherNonce = "0123456789abcdef"; })),
         TOLM_OCSP_FAILED},
        {"an answer for another certificate",
         signedBy(*root_, spec([](OcspReplySpec& s) { s.otherCertificate = true; })), TOLM_OCSP_FAILED},
        {"try later",
         signedBy(*root_, spec([](OcspReplySpec& s) { s.responseStatus = OCSP_RESPONSE_STATUS_TRYLATER; })),
         TOLM_OCSP_FAILED},
        {"successful without a response body", signedBy(*root_, spec([](OcspReplySpec& s) { s.withBasic = false; })),
         TOLM_OCSP_FAILED},
        {"signed by a certificate not meant for OCSP", signedBy(plainCert, {}), TOLM_REV_ERROR},
        {"signed by another root", signedBy(otherRoot, {}), TOLM_REV_ERROR},
        {"a body that is no OCSP response",
         [](const std::string&) {
             return Reply{200, "not an OCSP response"};
         },
         TOLM_OCSP_FAILED},
        {"an empty body",
         [](const std::string&) {
             return Reply{200, ""};
         },
         TOLM_OCSP_FAILED},
        {"not found",
         [](const std::string&) {
             return Reply{404, ""};
         },
         TOLM_OCSP_FAILED},
    };
    HttpPeer peer;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // One peer, one path per case, so hit counts never mix between cases.
        const std::string path = "/ocsp/" + std::to_string(i);
        peer.serve(path, cases[i].handler);
        EXPECT_EQ(ocsp(certWith("", peer.url(path))), cases[i].expected);
        // Exactly one hit: none of these replies leads to a retry.
        EXPECT_EQ(peer.hits(path), 1);
    }
}

TEST_F(OcspTest, AddressesAndUnreachableResponders) {
    // A port that nothing in this test listens on.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/";
    struct Case {
        const char* name;
        std::string address;
        int expected;
    };
    // Only an empty address or a scheme other than http gives TOLM_OCSP_NO_ADDRESS; an http
    // address with no listener gives TOLM_OCSP_FAILED.
    const Case cases[] = {
        {"no address", "", TOLM_OCSP_NO_ADDRESS},
        {"an LDAP address", "ldap://127.0.0.1:1/cn=ocsp", TOLM_OCSP_NO_ADDRESS},
        {"an ftp address", "ftp://127.0.0.1:1/ocsp", TOLM_OCSP_NO_ADDRESS},
        {"nobody listens", closed, TOLM_OCSP_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ocsp(certWith("", c.address)), c.expected);
    }
    // An OCSP failure never asks to go offline.
    EXPECT_EQ(Callback::calls, 0);
    // State 1 is online; the failures above leave it unchanged.
    EXPECT_EQ(GET_NetworkState(), 1);
}

TEST_F(OcspTest, RequestsGoThroughTheProxyAsATunnel) {
    const std::string serial = testkit::newSerial();
    // The root signs its own answers here and lists serial as good.
    OpensslOcsp responder({root_, root_, {{testkit::hexOfSerial(serial), false, 0, ""}}, false});
    const Credential cert = certWith("", responder.url(), serial);

    // Its last field, the ports CONNECT may reach, holds only the responder's port.
    testkit::Tinyproxy allowing({0, "", "", {responder.port()}});
    // Kept in a named string, because the Transport holds only its c_str pointer, which must stay
    // valid through the call.
    const std::string allowingPort = allowing.portText();
    EXPECT_EQ(ocsp(cert, time(nullptr), {"127.0.0.1", allowingPort.c_str()}), TOLM_REV_GOOD);
    // Proves the request went as a CONNECT tunnel, not as a plain proxied POST; the proxy log is
    // printed on failure.
    EXPECT_TRUE(allowing.sawConnect()) << allowing.log();

    // A proxy that refuses CONNECT to the responder's port: no answer, even
    // though a plain POST through it would have passed.
    testkit::Tinyproxy refusing({0, "", "", {443}});
    const std::string refusingPort = refusing.portText();
    // The refused tunnel ends in TOLM_OCSP_FAILED.
    EXPECT_EQ(ocsp(cert, time(nullptr), {"127.0.0.1", refusingPort.c_str()}), TOLM_OCSP_FAILED);
}

}  // namespace
}  // namespace revtest
