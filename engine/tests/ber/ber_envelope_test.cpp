// Envelopes that others wrote (openssl cms) and ours (CMS_Encode), dumped
// and compared element by element with openssl asn1parse.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ber_xml.h"
#include "envelope/ber_dump.h"
#include "halvard.h"
#include "pki_kit.h"
#include "run_program.h"
#include "temp_dir.h"

namespace bertest {
namespace {

// One element as both tools see it: start offset, nesting depth, constructed or primitive, and end
// offset one past its last byte.
struct Element {
    long start;
    int depth;
    bool constructed;
    long end;  // -1 for the indefinite form
    // All four fields must match, so EXPECT_EQ on two vectors compares them element by element.
    bool operator==(const Element& o) const {
        return start == o.start && depth == o.depth && constructed == o.constructed && end == o.end;
    }
};

// Lets gtest print the elements of a failed comparison.
std::ostream& operator<<(std::ostream& out, const Element& e) {
    return out << "{" << e.start << " d=" << e.depth << (e.constructed ? " cons" : " prim") << " end=" << e.end << "}";
}

// What openssl asn1parse sees.
std::vector<Element> asn1parse(const std::string& path) {
    const std::string text = testkit::runProgramOrThrow({"openssl", "asn1parse", "-inform", "DER", "-in", path});
    // Captures offset, depth, header length, content length or inf, and cons or prim from each
    // element line; a line without that prefix is skipped.
    const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+(cons|prim):)");
    std::vector<Element> list;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        const long start = std::stol(m[1]);
        // A definite end is start plus header plus content length: at offset 0, a header of 2 and
        // a length of 11 give 13, the same number the dump writes as endoffset.
        const long end = m[4] == "inf" ? -1 : start + std::stol(m[3]) + std::stol(m[4]);
        list.push_back({start, std::stoi(m[2]), m[5] == "cons", end});
    }
    return list;
}

// What the dump shows, in document order.
std::vector<Element> dumped(xmlNode* node, int depth, std::vector<Element>* list) {
    // Parents come before their children, as in asn1parse's listing, with the top element at depth
    // 0.
    for (xmlNode* child : children(node)) {
        list->push_back({std::stol(attr(child, "startoffset")), depth, attr(child, "complex") == "1",
                         std::stol(attr(child, "endoffset"))});
        dumped(child, depth + 1, list);
    }
    return *list;
}

// Definite siblings follow each other without a gap.
void expectSiblingsAdjacent(xmlNode* node) {
    auto list = children(node);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        // An indefinite element's end is unknown, so only definite ones must end where the next
        // sibling starts.
        if (attr(list[i], "endoffset") != "-1") {
            EXPECT_EQ(attr(list[i], "endoffset"), attr(list[i + 1], "startoffset"));
        }
    }
    // Recurses so that every nesting level is checked.
    for (xmlNode* child : list) expectSiblingsAdjacent(child);
}

class EnvelopeDump : public ::testing::Test {
protected:
    void SetUp() override {
        // The root issues the signer whose certificate and key are openssl's -signer and -inkey,
        // and whose certificate is also the recipient of the encrypted cases.
        root_ = testkit::makeRoot("Radice BER");
        signer_ = root_.issue(testkit::signerSpec("Mario", "Rossi", "RSSMRA80A01H501U"));
        signer_.writeCertPem(dir_.file("signer.pem"));
        signer_.writeKeyPem(dir_.file("signer.key"));
        std::string content;
        // Since 7 is odd, i*7 runs through every byte value, so the content holds binary bytes of
        // all kinds.
        for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
        testkit::writeFile(dir_.file("content.bin"), content);
    }

    // openssl cms with the options, then the recipient certificate if any.
    std::string openssl(const std::string& name, std::vector<std::string> args, const std::string& recipient = "") {
        std::vector<std::string> argv{"openssl", "cms"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(),
                    {"-in", dir_.file("content.bin"), "-binary", "-outform", "DER", "-out", dir_.file(name)});
        // The recipient certificate goes after every option, as a trailing argument of openssl
        // cms.
        if (!recipient.empty()) argv.push_back(recipient);
        testkit::runProgramOrThrow(argv);
        return dir_.file(name);
    }

    // CMS_Encode writes S/MIME: its base64 body is the BER it streamed.
    std::string encodedBody() {
        // One fixed-size recipient slot, holding the signer certificate's path.
        char slots[1][TOLM_RECIPIENT_PATH_SIZE] = {};
        snprintf(slots[0], sizeof slots[0], "%s", dir_.file("signer.pem").c_str());
        EXPECT_EQ(CMS_Encode(slots, 1, dir_.file("content.bin").c_str(), dir_.file("enc.p7m").c_str()), TOLM_OK);
        const std::string smime = testkit::readFile(dir_.file("enc.p7m"));
        // The first blank line ends the MIME headers, and the base64 body starts right after it.
        const size_t body = smime.find("\n\n");
        EXPECT_NE(body, std::string::npos);
        testkit::writeFile(dir_.file("enc.b64"), smime.substr(body + 2));
        testkit::runProgramOrThrow(
            {"openssl", "base64", "-d", "-in", dir_.file("enc.b64"), "-out", dir_.file("enc.ber")});
        return dir_.file("enc.ber");
    }

    testkit::TempDir dir_;
    testkit::Credential root_;
    testkit::Credential signer_;
};

TEST_F(EnvelopeDump, EveryEnvelopeMatchesAsn1parse) {
    const std::string signerArgs[] = {"-signer", dir_.file("signer.pem"), "-inkey", dir_.file("signer.key")};
    struct Case {
        const char* name;
        std::string path;
        bool indefinite;
    };
    // Only the -stream outputs and CMS_Encode's BER use indefinite lengths, so only they end their
    // top SEQUENCE with an EOC.
    const Case cases[] = {
        {"signed DER",
         openssl("signed.der", {"-sign", "-nodetach", signerArgs[0], signerArgs[1], signerArgs[2], signerArgs[3]}),
         false},
        {"signed BER stream",
         openssl("signed.ber",
                 {"-sign", "-nodetach", "-stream", signerArgs[0], signerArgs[1], signerArgs[2], signerArgs[3]}),
         true},
        {"enveloped DER", openssl("enveloped.der", {"-encrypt", "-aes256"}, dir_.file("signer.pem")), false},
        {"enveloped BER stream", openssl("enveloped.ber", {"-encrypt", "-aes256", "-stream"}, dir_.file("signer.pem")),
         true},
        {"CMS_Encode", encodedBody(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        // Zero means the whole file was dumped within the default limits.
        ASSERT_EQ(halvard::ber::dumpFile(c.path, halvard::ber::DumpLimits{}, &printed), 0);
        Dump dump = parseDump(printed);
        ASSERT_TRUE(dump.doc);
        // No element carries an error reason, so every element was parsed.
        EXPECT_TRUE(errorReasons(dump).empty());
        xmlNode* doc = xmlDocGetRootElement(dump.doc.get());
        xmlNode* top = children(doc).at(0);
        EXPECT_STREQ(reinterpret_cast<const char*>(top->name), "SEQUENCE");
        auto inTop = children(top);
        // Content type, [0] content, and the end-of-contents when indefinite.
        ASSERT_EQ(inTop.size(), c.indefinite ? 3u : 2u);
        EXPECT_STREQ(reinterpret_cast<const char*>(inTop[0]->name), "OBJECT_ID");
        EXPECT_STREQ(reinterpret_cast<const char*>(inTop[1]->name), "CONT");
        EXPECT_EQ(attr(inTop[1], "value"), "0");
        expectSiblingsAdjacent(doc);

        std::vector<Element> ours;
        dumped(doc, 0, &ours);
        // Offsets, depths, forms and ends must match asn1parse element for element, in the same
        // order.
        EXPECT_EQ(ours, asn1parse(c.path));
        bool sawIndefinite = false;
        for (xmlNode* node : elements(doc)) {
            if (attr(node, "endoffset") == "-1") sawIndefinite = true;
            if (std::string(reinterpret_cast<const char*>(node->name)) == "EOC") {
                // An end-of-contents marker is always two bytes long.
                EXPECT_EQ(std::stol(attr(node, "endoffset")), std::stol(attr(node, "startoffset")) + 2);
            }
        }
        // Indefinite forms must appear exactly when the case was written with them.
        EXPECT_EQ(sawIndefinite, c.indefinite);
        // Nothing follows the top element, so the tail reads no byte.
        EXPECT_EQ(dump.tail, "lunghezza:-1");
    }
}

}  // namespace
}  // namespace bertest
