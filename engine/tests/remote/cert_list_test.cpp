// Reading certificate lists: records, the account PIN and the remote key's
// certificate by selector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvard.h"
#include "pki_kit.h"
#include "remote/cert_list.h"
#include "remote/soap_reply.h"

namespace {

using halvard::remote::findSignerEntry;
using halvard::XmlDocPtr;

std::string b64(const std::string& bytes) {
    // Base64 takes 4 characters for every 3 bytes, rounded up, plus the terminator that
    // EVP_EncodeBlock writes. 5 bytes need 8 + 1.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return reinterpret_cast<char*>(out.data());
}

struct Certs {
    testkit::Credential ca = testkit::makeRoot("Cert list test CA");
    testkit::Credential a = ca.issue(testkit::signerSpec("Anna", "Alfa", "TINIT-A"));
    testkit::Credential b = ca.issue(testkit::signerSpec("Bruno", "Beta", "TINIT-B"));
    testkit::Credential c = ca.issue(testkit::signerSpec("Carla", "Gamma", "TINIT-C"));
};

const Certs& certs() {
    // A function-local static, so the CA and the three signers are made once per process and
    // shared by every test.
    static const Certs instance;
    return instance;
}

std::string entry(const std::string& id, const testkit::Credential* cert) {
    std::string text = "<certlist>";
    // With no certificate, the entry has only an id, which is how the entries without content are
    // built.
    if (cert != nullptr) text += "<content>" + b64(cert->certDer()) + "</content>";
    return text + "<id>" + id + "</id></certlist>";
}

struct List {
    XmlDocPtr doc;
    xmlNode* ret = nullptr;
    explicit List(const std::string& inner) {
        const std::string text =
            "<E><Body><certlistopResponse><return>" + inner + "</return></certlistopResponse></Body></E>";
        doc = halvard::remote::parseReply(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        ret = halvard::remote::replyReturn(doc.get(), "certlistopResponse");
    }
};

std::string der(X509* cert) {
    unsigned char* out = nullptr;
    // With out set to null, i2d_X509 allocates the buffer itself, which is why OPENSSL_free
    // follows.
    const int n = i2d_X509(cert, &out);
    std::string bytes(reinterpret_cast<char*>(out), n);
    OPENSSL_free(out);
    return bytes;
}

TEST(CertList, SelectorMatchesTheTextAfterTheFirstDash) {
    const Certs& k = certs();
    const List list(entry("NODASH", &k.a) + entry("X-123", nullptr) + entry("A-123", &k.a) + entry("B-123", &k.b) +
                    entry("C-12-3", &k.c) + entry("D-456", &k.b) + entry("E-bad", nullptr));
    ASSERT_NE(list.ret, nullptr);
    struct Case {
        const char* selector;
        const char* keyId;  // NULL: no match
        const testkit::Credential* cert;
    };
    const Case cases[] = {
        {"ABC-123", "A-123", &k.a},  // the entry without content is skipped, the first match wins
        {"123", "A-123", &k.a},      // a selector without "-" is compared whole
        {"Z-12-3", "C-12-3", &k.c},  // only the first "-" cuts
        {"-456", "D-456", &k.b},     {"NODASH", nullptr, nullptr},  // an id without "-" never matches
        {"X-999", nullptr, nullptr}, {"X-", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // Preset to a non-empty value, so the miss cases prove a failed search clears it.
        std::string keyId = "stale";
        halvard::X509Ptr cert = findSignerEntry(list.ret, c.selector, &keyId);
        if (c.keyId == nullptr) {
            EXPECT_FALSE(cert);
            EXPECT_EQ(keyId, "");
            continue;
        }
        ASSERT_TRUE(cert);
        EXPECT_EQ(keyId, c.keyId);
        EXPECT_EQ(der(cert.get()), c.cert->certDer());
    }
}

TEST(CertList, RecordsSkipEntriesWithoutACertificate) {
    const Certs& k = certs();
    const std::string longId(68, 'L');
    // Of these, only A-1, the 68-character id and the 67-character id give records. B-2 has no
    // content and C-3's content yields none. The trailing key is not a certlist entry.
    const List list(entry("A-1", &k.a) + entry("B-2", nullptr) +
                    "<certlist><content>bm90IGEgY2VydA==</content><id>C-3</id></certlist>" + entry(longId, &k.b) +
                    entry(std::string(67, 'M'), &k.c) + "<key>9</key>");
    std::vector<TOLM_CERT> records(50);
    // The 0x5a fill shows any field the function does not write, which is why the empty NickName
    // below proves it was set.
    memset(records.data(), 0x5a, records.size() * sizeof(TOLM_CERT));
    ASSERT_EQ(halvard::remote::fillCertRecords(list.ret, records.data()), 3);
    EXPECT_STREQ(records[0].NickName, "A-1");
    EXPECT_STREQ(records[0].GivenName, "Anna");
    // 67 characters fit the field and 68 do not. The too-long id becomes empty while the rest of
    // the record is still filled.
    EXPECT_STREQ(records[1].NickName, "");  // too long for the field: left out, not cut
    EXPECT_STREQ(records[1].GivenName, "Bruno");
    EXPECT_STREQ(records[2].NickName, std::string(67, 'M').c_str());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].CrlStatus, TOLM_CRL_NOT_CHECKED);
        EXPECT_EQ(records[i].OcspStatus, TOLM_OCSP_NOT_CHECKED);
        EXPECT_EQ(records[i].CertRootOk, 0);  // no started engine, no root database
    }
}

TEST(CertList, AtMostFiftyRecords) {
    std::string inner;
    for (int i = 0; i < 60; ++i) inner += entry("R-" + std::to_string(i), &certs().a);
    const List list(inner);
    // The 51st record holds a sentinel that must survive, proving nothing is written past index
    // 49.
    std::vector<TOLM_CERT> records(51);
    records[50].NickName[0] = 'x';
    EXPECT_EQ(halvard::remote::fillCertRecords(list.ret, records.data()), 50);
    EXPECT_STREQ(records[49].NickName, "R-49");
    EXPECT_EQ(records[50].NickName[0], 'x');
}

TEST(CertList, LastKeyWithAText) {
    // The result is the last direct key child with text: the empty third key is skipped, the key
    // nested in x is not seen, and "keys" does not count.
    EXPECT_STREQ(halvard::remote::lastKey(List("<key>1</key><key>2</key><key></key>").ret), "2");
    EXPECT_STREQ(halvard::remote::lastKey(List("<key>1</key><x><key>3</key></x>").ret), "1");
    EXPECT_EQ(halvard::remote::lastKey(List("<key/><keys>1</keys>").ret), nullptr);
}

}  // namespace
