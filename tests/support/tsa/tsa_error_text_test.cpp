// The authority's error-text mode: earlier requests are served, later ones
// get the bare text, as the paid services answer an exhausted account.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ts.h>

#include <string>

#include "pki_kit.h"
#include "tsa_cert.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tsa_server.h"

namespace {

// Parses a DER TimeStampResp and returns its PKIStatus, 0 meaning granted; a body that does not
// parse, such as bare text, gives -1.
long responseStatus(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    TS_RESP* response = d2i_TS_RESP(nullptr, &p, static_cast<long>(der.size()));
    if (response == nullptr) return -1;
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response)));
    TS_RESP_free(response);
    return status;
}

TEST(TsaErrorText, ServesUntilTheGivenRequestThenAnswersTheText) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("doc.txt"), "document");
    // One query is made and its same bytes are posted three times, so only the request's position
    // decides the answer.
    testkit::runProgramOrThrow(
        {"openssl", "ts", "-query", "-data", dir.file("doc.txt"), "-sha256", "-cert", "-out", dir.file("doc.tsq")});
    const std::string query = testkit::readFile(dir.file("doc.tsq"));

    const testkit::Credential root = testkit::makeRoot("Error Text Root");
    testkit::TsaServerOptions options;
    options.errorText = "-1030";
    // errorFrom 2: the first request is served and every request from the second on gets
    // errorText.
    options.errorFrom = 2;
    testkit::TsaServer tsa(testkit::makeTsa(root), options);

    httplib::Client client("127.0.0.1", tsa.port());
    const auto first = client.Post("/tsa", query, "application/timestamp-query");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(responseStatus(first->body), 0) << "request 1 is granted";

    // Requests 2 and 3 both get the text with HTTP status 200, so the mode lasts beyond its first
    // request.
    for (int request = 2; request <= 3; ++request) {
        const auto later = client.Post("/tsa", query, "application/timestamp-query");
        ASSERT_TRUE(later);
        EXPECT_EQ(later->status, 200);
        EXPECT_EQ(later->body, "-1030") << "request " << request;
    }
}

}  // namespace
