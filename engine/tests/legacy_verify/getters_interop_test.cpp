// The older getters on envelopes other producers wrote (tests/data/interop):
// wherever OpenSSL's CMS decoder reads a file, the signer count is the
// verifier's number of top-level signers and, where every signer's
// certificate is in the envelope, the signature answer is the verifier's
// SignatureOk; a file it cannot read is no envelope for the getters either.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/err.h>

#include "common/ossl.h"
#include "halvard.h"
#include "temp_dir.h"

namespace {

std::vector<std::string> envelopesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".p7m") == 0) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

halvard::CmsPtr decoded(const std::string& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    halvard::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
    ERR_clear_error();
    return cms;
}

TEST(LegacyGettersInterop, AnswersAgreeWithTheVerifier) {
    testkit::TempDir dir;
    const std::vector<std::string> files = envelopesIn(OSTROVA_INTEROP_DIR);
    ASSERT_GE(files.size(), 10u);
    int readable = 0;
    int compared = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = std::string(OSTROVA_INTEROP_DIR) + "/" + file;
        const halvard::CmsPtr reference = decoded(testkit::readFile(path));
        if (!reference) {
            EXPECT_EQ(PKCS7_checkFormat(path.c_str()), 1);
            EXPECT_EQ(PKCS7_getSignerNum(path.c_str()), 0);
            EXPECT_EQ(PKCS7_getSignVerify(path.c_str(), 0), 13);
            continue;
        }
        ++readable;
        EXPECT_EQ(PKCS7_checkFormat(path.c_str()), 0);
        EXPECT_EQ(PKCS7_type(path.c_str()), OBJ_obj2nid(CMS_get0_type(reference.get())));

        std::vector<TOLM_SIGNER> records(50);
        const int64_t date = 1527081509;  // inside the sample certificates' validity
        const int count =
            Tolm_VerifyDocument(nullptr, path.c_str(), dir.file("content").c_str(), nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, 50, date, records.data());
        ASSERT_GE(count, 0);
        std::vector<const TOLM_SIGNER*> topLevel;
        for (int i = 0; i < count; ++i)
            if (records[static_cast<size_t>(i)].TopLevel == 1) topLevel.push_back(&records[static_cast<size_t>(i)]);
        EXPECT_EQ(PKCS7_getSignerNum(path.c_str()), static_cast<int>(topLevel.size()));

        // One signer without its certificate leaves every index without one.
        const bool complete = std::all_of(topLevel.begin(), topLevel.end(),
                                          [](const TOLM_SIGNER* record) { return record->CertFound == 1; });
        for (const TOLM_SIGNER* record : topLevel) {
            SCOPED_TRACE(record->Position);
            const int answer = PKCS7_getSignVerify(path.c_str(), record->Position);
            if (complete) {
                EXPECT_EQ(answer, record->SignatureOk == 1 ? 0 : 1);
                char* name = PKCS7_getSignerName(path.c_str(), record->Position);
                EXPECT_NE(name, nullptr);
                BASE_free(name);
                ++compared;
            } else {
                EXPECT_EQ(answer, -1);
            }
        }
    }
    EXPECT_GE(readable, 9);
    EXPECT_GE(compared, 10);
}

}  // namespace
