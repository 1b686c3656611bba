/*
 * Obtains a time mark from an authority. getTimeMark hashes the document, builds a request
 * carrying a nonce, stages the output file, posts the request through net::gate, and keeps the
 * reply only after refusalOf accepts it as the answer to this very request. serviceErrorCode turns
 * the service's five-byte error texts into their results before the reply is treated as a
 * response.
 */
#include "timemark/ts_service.h"

#include <openssl/objects.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/digest_table.h"
#include "common/output_file.h"
#include "halvard.h"
#include "log/log.h"
#include "net/gate.h"
#include "timemark/mark_of_request.h"
#include "timemark/ts_digest.h"
#include "timemark/ts_request.h"
#include "timemark/ts_response_reader.h"

namespace halvard::timemark {
namespace {

constexpr const char* kServiceLabel = "TolmSec_GetTSATimeMark";
constexpr const char* kQueryHeader = "Content-Type: application/timestamp-query";

struct ErrorText {
    const char* text;
    int result;
};
// Each text is five bytes, exactly the length serviceErrorCode compares.
constexpr ErrorText kErrorTexts[] = {
    {"-1000", TOLM_TSA_ACCOUNT_1000}, {"-1010", TOLM_TSA_ACCOUNT_1010},  {"-1020", TOLM_TSA_ACCOUNT_1020},
    {"-1021", TOLM_TSA_ACCOUNT_1021}, {"-1030", TOLM_TSA_NO_MARKS_LEFT},
};

}  // namespace

// A reply starting "-1030" maps to TOLM_TSA_NO_MARKS_LEFT; a reply shorter than five bytes, or
// with any other start, gives TOLM_OK.
int serviceErrorCode(const unsigned char* reply, size_t size) {
    if (reply == nullptr || size < 5) return TOLM_OK;
    for (const ErrorText& e : kErrorTexts)
        if (memcmp(reply, e.text, 5) == 0) return e.result;
    return TOLM_OK;
}

int getTimeMark(const TimeMarkRequest& request) {
    const EVP_MD* digest = digestOfSelector(request.digestSelector);
    if (digest == nullptr) return TOLM_FAIL;
    if (request.filePath == nullptr || request.url == nullptr || !net::isSet(request.outPath)) return TOLM_FAIL;
    // The mark replaces outPath: the document itself (any link to it) would be lost.
    if (sameFile(request.filePath, request.outPath)) return TOLM_FAIL;
    Asn1ObjectPtr policy;
    if (net::isSet(request.policy)) {
        policy.reset(OBJ_txt2obj(request.policy, 0));
        if (!policy) return TOLM_FAIL;
    }

    unsigned char hashed[EVP_MAX_MD_SIZE];
    unsigned int hashedLength = 0;
    // The hash is computed once and used both in the query and as the expected imprint when the
    // reply is checked.
    if (tsDigestFile(request.filePath, digest, hashed, &hashedLength) != 0) return TOLM_FAIL;
    Asn1IntegerPtr nonce = newNonce();
    std::string query;
    if (!nonce || !buildTimeStampRequest(digest, hashed, hashedLength, policy.get(), nonce.get(), &query))
        return TOLM_FAIL;

    // The output's place is secured before the request: a mark is paid for,
    // and must not be lost to an output that cannot be written.
    OutputFile staged(request.outPath);
    if (!staged.isOpen()) return TOLM_FAIL;

    net::FetchRequest fetch;
    fetch.url = request.url;
    fetch.user = request.user;
    fetch.password = request.password;
    fetch.transport = request.transport;
    fetch.header = kQueryHeader;
    fetch.body = reinterpret_cast<const unsigned char*>(query.data());
    fetch.bodySize = query.size();
    fetch.kind = net::TransferKind::timeStamp;
    net::FetchBuffer reply;
    if (net::gate(fetch, true, &reply) < 0) return TOLM_FAIL;

    // Error texts are recognised before the empty check, so a service refusal keeps its own result
    // instead of becoming TOLM_FAIL.
    const int serviceError = serviceErrorCode(reply.data(), reply.size());
    if (serviceError != TOLM_OK) return serviceError;
    // Offline, or a reply without bytes: nothing that could be a mark.
    if (reply.empty()) return TOLM_FAIL;

    if (fwrite(reply.data(), 1, reply.size(), staged.stream()) != reply.size() || !staged.flush()) return TOLM_FAIL;
    // The reply is read back from the staged temporary file, so the check covers exactly the bytes
    // that commit will publish.
    const TimeMark mark = loadTimeStampResponse(staged.tempPath().c_str());
    if (mark) log::debug(kServiceLabel, "Risposta TSA con stato %ld", mark.status);
    MarkRequest expected;
    expected.digestNid = EVP_MD_get_type(digest);
    expected.hashed = hashed;
    expected.hashedLength = hashedLength;
    expected.nonce = nonce.get();
    expected.policy = policy.get();
    // The digest, hash, nonce and policy that were sent are what the mark must match; a non-null
    // refusal text rejects it.
    if (const char* refusal = refusalOf(mark, expected)) {
        log::debug(kServiceLabel, "%s", refusal);
        return TOLM_FAIL;
    }
    // Only commit moves the staged file onto outPath; every earlier return leaves it uncommitted.
    return staged.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::timemark
