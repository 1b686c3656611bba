// The ".tsr" reader on files that are no time mark, cut ones and damaged
// ones: Tolm_VerifyTimeMark answers TOLM_FAIL with a cleared record, or
// reads what is left, and never fails hard.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "halvard.h"
#include "timemark/ts_response_reader.h"
#include "timemark_fixture.h"
#include "tsa_server.h"

namespace {

using tmtest::authority;
using tmtest::Check;
using tmtest::verify;
using testkit::readFile;
using testkit::writeFile;

// One good mark, made once for every test here.
struct Sample {
    // The directory lives as long as the static Sample, so the document and its files stay valid
    // for every test; dir is declared before document because document's initializer calls
    // dir.file.
    testkit::TempDir dir;
    std::string document = dir.file("doc.txt");
    std::string der;
    Sample() {
        // The server runs only inside the constructor, and der keeps the mark's bytes in memory,
        // so no test needs the authority afterwards.
        testkit::TsaServer server(authority().tsa);
        writeFile(document, "document");
        // A failed mark throws out of the first sample() call, so no test runs on empty bytes; the
        // static is then built again on the next call.
        if (tmtest::getMark(document, dir.file("doc.tsr"), server.url()) != TOLM_OK)
            throw std::runtime_error("no mark");
        der = readFile(dir.file("doc.tsr"));
    }
};
const Sample& sample() {
    static const Sample s;
    return s;
}

// A new file each time (ext4 flushes a file rewritten in place on close).
std::string fresh(const testkit::TempDir& dir, const std::string& bytes) {
    // One counter serves every test and directory in the process, so paths run case0.tsr,
    // case1.tsr and so on without repeating.
    static int n = 0;
    const std::string path = dir.file("case" + std::to_string(n++) + ".tsr");
    writeFile(path, bytes);
    return path;
}

TEST(TsrReader, NoTimeMarkAtAll) {
    testkit::TempDir dir;
    const std::string der = sample().der;
    const std::string pemBody = tmtest::base64Lines(der, 64);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last case XORs the second byte, the outer DER length, with 0x01, so the declared length
    // no longer matches what follows.
    const Case cases[] = {
        {"empty", ""},
        {"text", "this is no time mark\n"},
        {"service error text", "-1021 account locked"},
        {"a certificate", authority().tsa.certDer()},
        {"broken base64", "MIIB" + std::string(40, '*') + "\n"},
        {"PEM frame around garbage", "-----BEGIN PKCS7-----\nAAAA\n-----END PKCS7-----\n"},
        {"base64 of half a response", tmtest::base64Lines(der.substr(0, der.size() / 2), 64)},
        {"DER with a byte flipped in the outer length", std::string(1, der[0]) + char(der[1] ^ 0x01) + der.substr(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Check check = verify(fresh(dir, c.bytes), sample().document);
        EXPECT_EQ(check.result, TOLM_FAIL);
        // A failure must leave the record exactly as cleared, with nothing half read.
        EXPECT_TRUE(tmtest::sameRecord(check.record, tmtest::emptyRecord()));
    }
    // A missing file, a directory and an empty device must each fail.
    for (const std::string& path : {dir.file("missing.tsr"), dir.path(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(verify(path, sample().document).result, TOLM_FAIL);
    }
    EXPECT_EQ(Tolm_VerifyTimeMark(nullptr, sample().document.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr),
              TOLM_FAIL);
}

TEST(TsrReader, FileBeyondTheCapIsNotRead) {
    testkit::TempDir dir;
    // The mark itself, then padding past the cap (sparse: costs no disk).
    const std::string path = fresh(dir, sample().der);
    // truncate extends the file with zero bytes to one past the cap, and a file that large is
    // refused.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(halvard::timemark::kTimeMarkFileCap) + 1), 0);
    EXPECT_FALSE(halvard::timemark::loadTimeStampResponse(path.c_str()));
    // At exactly the cap the same mark with zero padding loads, so the cap is inclusive.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(halvard::timemark::kTimeMarkFileCap)), 0);
    EXPECT_TRUE(halvard::timemark::loadTimeStampResponse(path.c_str())) << "trailing bytes after the DER are read past";
}

TEST(TsrReaderHostile, CutAtEveryLength) {
    testkit::TempDir dir;
    const std::string der = sample().der;
    const std::string base64 = tmtest::base64Lines(der, 64);
    // Prefixes step by 7 and never reach the full length: a 700-byte response gives 100 cuts, from
    // 0 to 693 bytes.
    for (size_t n = 0; n < der.size(); n += 7) {
        SCOPED_TRACE(n);
        const Check check = verify(fresh(dir, der.substr(0, n)), sample().document);
        EXPECT_EQ(check.result, TOLM_FAIL);
        EXPECT_TRUE(tmtest::sameRecord(check.record, tmtest::emptyRecord()));
    }
    // n stays at most size minus 5, so each base64 prefix lacks at least five characters; only the
    // result is checked here.
    for (size_t n = 0; n + 4 < base64.size(); n += 29) {
        SCOPED_TRACE(n);
        EXPECT_EQ(verify(fresh(dir, base64.substr(0, n)), sample().document).result, TOLM_FAIL);
    }
}

TEST(TsrReaderHostile, RandomDamage) {
    testkit::TempDir dir;
    const std::string der = sample().der;
    // A fixed seed makes every run damage the same bytes, so a failure repeats.
    std::mt19937 generator(4711);
    for (int round = 0; round < 400; ++round) {
        std::string bytes = der;
        // One to three bytes change per round; a drawn value can equal the old byte, so a round
        // may leave the mark intact.
        const int changes = 1 + static_cast<int>(generator() % 3);
        for (int i = 0; i < changes; ++i) bytes[generator() % bytes.size()] = static_cast<char>(generator() & 0xFF);
        const Check check = verify(fresh(dir, bytes), sample().document);
        // Damage that leaves the mark readable may still give TOLM_OK; any result other than these
        // two is wrong.
        ASSERT_TRUE(check.result == TOLM_OK || check.result == TOLM_FAIL);
        if (check.result == TOLM_FAIL) {
            EXPECT_TRUE(tmtest::sameRecord(check.record, tmtest::emptyRecord()));
        }
        // Whatever was read, the texts stay terminated inside their fields.
        EXPECT_LT(strnlen(check.record.Policy, sizeof check.record.Policy), sizeof check.record.Policy);
        // strnlen stops at the field size, so a result equal to it would mean no terminator inside
        // the field.
        EXPECT_LT(strnlen(check.record.GenTime, sizeof check.record.GenTime), sizeof check.record.GenTime);
    }
}

}  // namespace
