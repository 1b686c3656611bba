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
constexpr ErrorText kErrorTexts[] = {
    {"-1000", TOLM_TSA_ACCOUNT_1000}, {"-1010", TOLM_TSA_ACCOUNT_1010},  {"-1020", TOLM_TSA_ACCOUNT_1020},
    {"-1021", TOLM_TSA_ACCOUNT_1021}, {"-1030", TOLM_TSA_NO_MARKS_LEFT},
};

// Granted (with or without modifications), with a token whose imprint is the
// request's algorithm and the document's digest.
bool isMarkOf(const TS_RESP* response, const EVP_MD* digest, const unsigned char* hashed, unsigned int length) {
    const long status =
        ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(const_cast<TS_RESP*>(response))));
    if (status != TS_STATUS_GRANTED && status != TS_STATUS_GRANTED_WITH_MODS) {
        log::debug(kServiceLabel, "Risposta TSA con stato %ld", status);
        return false;
    }
    TS_TST_INFO* info = TS_RESP_get_tst_info(const_cast<TS_RESP*>(response));
    if (info == nullptr) return false;
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OCTET_STRING* message = TS_MSG_IMPRINT_get_msg(imprint);
    if (algorithm == nullptr || message == nullptr) return false;
    if (OBJ_obj2nid(algorithm->algorithm) != EVP_MD_get_type(digest)) return false;
    if (ASN1_STRING_length(message) != static_cast<int>(length) ||
        memcmp(ASN1_STRING_get0_data(message), hashed, length) != 0) {
        log::debug(kServiceLabel, "%s", "La marca non riguarda il documento");
        return false;
    }
    return true;
}

}  // namespace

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
    if (tsDigestFile(request.filePath, digest, hashed, &hashedLength) != 0) return TOLM_FAIL;
    std::string query;
    if (!buildTimeStampRequest(digest, hashed, hashedLength, policy.get(), &query)) return TOLM_FAIL;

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
    net::FetchBuffer reply;
    if (net::gate(fetch, true, &reply) < 0) return TOLM_FAIL;

    const int serviceError = serviceErrorCode(reply.data(), reply.size());
    if (serviceError != TOLM_OK) return serviceError;
    // Offline, or a reply without bytes: nothing that could be a mark.
    if (reply.empty()) return TOLM_FAIL;

    if (fwrite(reply.data(), 1, reply.size(), staged.stream()) != reply.size() || !staged.flush()) return TOLM_FAIL;
    TsRespPtr response = loadTimeStampResponse(staged.tempPath().c_str());
    if (!response || !isMarkOf(response.get(), digest, hashed, hashedLength)) return TOLM_FAIL;
    return staged.commit() ? TOLM_OK : TOLM_FAIL;
}

}  // namespace halvard::timemark
