/*
 * Shared helpers for the time-mark tests. One test authority, a root and a TSA certificate issued
 * by it, is built lazily on first use and kept for the process. Thin wrappers call
 * TolmSec_GetTSATimeMark and Tolm_VerifyTimeMark with every transport argument null, and OpenSSL
 * TS helpers decode and re-encode responses. Other helpers run the openssl command line for
 * independent queries, verifications and CMS tokens. MarkRequestTest::SetUp writes the document
 * and both PEMs and puts the library online; TearDown clears the network callback and goes online
 * again, because a failed transfer leaves it offline.
 */
#include "timemark_fixture.h"

#include <dirent.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

#include "tsa_cert.h"

namespace tmtest {
namespace {
// Fill byte for verify's record: any byte the library leaves unwritten keeps this value, so a
// field it failed to set or clear shows up.
constexpr unsigned char kPattern = 0xA5;

// Takes the output of an i2d call, throwing when the length is not positive. Otherwise it copies
// the bytes and frees the OpenSSL buffer.
std::string i2dString(int length, unsigned char* bytes) {
    if (length <= 0) throw std::runtime_error("DER encoding failed");
    std::string out(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    return out;
}
}  // namespace

const Authority& authority() {
    // A function-local static is built once, on the first call, with C++ guaranteeing a single
    // initialisation. The TSA certificate is issued by the root made just before it.
    static const Authority a = [] {
        Credential root = testkit::makeRoot("Ostrova Test TSA Root");
        Credential tsa = testkit::makeTsa(root);
        return Authority{std::move(root), std::move(tsa)};
    }();
    return a;
}

int getMark(const std::string& document, const std::string& out, const std::string& url, int selector,
            const char* policy, const char* user, const char* password) {
    // The export's order is document, policy, selector, URL, user, password, output path, then
    // eight null transport arguments.
    return TolmSec_GetTSATimeMark(document.c_str(), policy, selector, url.c_str(), user, password, out.c_str(), nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

Check verify(const std::string& tsrPath, const std::string& documentPath) {
    Check check;
    // The fill comes before the call, so only what Tolm_VerifyTimeMark writes differs from the
    // pattern.
    memset(&check.record, kPattern, sizeof check.record);
    check.result = Tolm_VerifyTimeMark(tsrPath.c_str(), documentPath.c_str(), &check.record, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    return check;
}

// All zero bytes, except the TSA certificate's CRL and OCSP statuses, which are set to their "not
// checked" constants.
TOLM_TIMEMARK emptyRecord() {
    TOLM_TIMEMARK record;
    memset(&record, 0, sizeof record);
    record.TsaCert.CrlStatus = TOLM_CRL_NOT_CHECKED;
    record.TsaCert.OcspStatus = TOLM_OCSP_NOT_CHECKED;
    return record;
}

// Compares raw bytes, padding included. Records made by verify start from the same fill, so their
// padding agrees unless the library writes it.
bool sameRecord(const TOLM_TIMEMARK& a, const TOLM_TIMEMARK& b) { return memcmp(&a, &b, sizeof a) == 0; }

testkit::ProgramResult opensslVerify(const std::string& tsrPath, const std::string& documentPath,
                                     const std::string& rootPemPath, const std::string& tsaPemPath) {
    // The root is the only trust anchor. The TSA certificate is supplied as untrusted, so openssl
    // must build the chain itself.
    return testkit::runProgram({"openssl", "ts", "-verify", "-in", tsrPath, "-data", documentPath, "-CAfile",
                                rootPemPath, "-untrusted", tsaPemPath});
}

halvard::TsRespPtr parseResponse(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // Returns an empty pointer when the bytes are not a DER TimeStampResp.
    return halvard::TsRespPtr(d2i_TS_RESP(nullptr, &p, static_cast<long>(der.size())));
}

// The token is the response's PKCS7 SignedData, re-encoded; an encoding failure throws.
std::string tokenDer(TS_RESP* response) {
    unsigned char* bytes = nullptr;
    const int length = i2d_PKCS7(TS_RESP_get_token(response), &bytes);
    return i2dString(length, bytes);
}

std::string tstInfoDer(TS_RESP* response) {
    unsigned char* bytes = nullptr;
    const int length = i2d_TS_TST_INFO(TS_RESP_get_tst_info(response), &bytes);
    return i2dString(length, bytes);
}

// The GeneralizedTime characters exactly as encoded in the TSTInfo, with no conversion.
std::string genTimeOf(TS_RESP* response) {
    const ASN1_GENERALIZEDTIME* t = TS_TST_INFO_get_time(TS_RESP_get_tst_info(response));
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)),
                       static_cast<size_t>(ASN1_STRING_length(t)));
}

// Files in dir are overwritten on each call. -nodetach embeds the TSTInfo, -binary keeps its bytes
// unchanged, and -econtent_type marks it as TSTInfo content. The caller's options come last.
std::string cmsToken(const testkit::TempDir& dir, const std::string& tstInfo, const Credential& signer,
                     const std::vector<const Credential*>& extra, const std::vector<std::string>& options) {
    testkit::writeFile(dir.file("tstinfo.der"), tstInfo);
    signer.writeCertPem(dir.file("signer.pem"));
    signer.writeKeyPem(dir.file("signer-key.pem"));
    std::vector<std::string> argv = {"openssl",
                                     "cms",
                                     "-sign",
                                     "-binary",
                                     "-nodetach",
                                     "-md",
                                     "sha256",
                                     "-econtent_type",
                                     "1.2.840.113549.1.9.16.1.4",
                                     "-in",
                                     dir.file("tstinfo.der"),
                                     "-signer",
                                     dir.file("signer.pem"),
                                     "-inkey",
                                     dir.file("signer-key.pem"),
                                     "-outform",
                                     "DER",
                                     "-out",
                                     dir.file("token.der")};
    // Extra certificates travel in the token through -certfile; with none, only the signer's
    // certificate is included.
    if (!extra.empty()) {
        std::vector<const Credential*> chain = extra;
        testkit::writeChainPem(dir.file("extra.pem"), chain);
        argv.insert(argv.end(), {"-certfile", dir.file("extra.pem")});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    testkit::runProgramOrThrow(argv);
    return testkit::readFile(dir.file("token.der"));
}

// Lowercase hex of the digest, two characters per byte. For example, byte 0x3F gives '3' from the
// high nibble and 'f' from the low.
std::string hexDigest(const std::string& bytes, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[out[i] >> 4];
        text += kHex[out[i] & 0x0F];
    }
    return text;
}

std::string base64Lines(const std::string& bytes, size_t lineLength, const std::string& lineEnd) {
    // Base64 needs 4 characters per started 3 bytes, plus one for the NUL that EVP_EncodeBlock
    // writes; the resize then drops it. For "account:pass:word", 17 bytes give 4 × 6 = 24
    // characters.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<size_t>(n));
    // A line length of 0 returns one unbroken line with no line end. Otherwise every chunk, the
    // last included, gets lineEnd: 24 characters at length 16 give 16 plus end, then 8 plus end.
    if (lineLength == 0) return encoded;
    std::string text;
    for (size_t at = 0; at < encoded.size(); at += lineLength) text += encoded.substr(at, lineLength) + lineEnd;
    return text;
}

std::string askAuthority(const testkit::TempDir& dir, int port, const std::string& document,
                         const std::string& digestOption) {
    testkit::runProgramOrThrow({"openssl", "ts", "-query", "-data", document, digestOption, "-cert", "-no_nonce",
                                "-out", dir.file("query.tsq")});
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Post("/tsa", testkit::readFile(dir.file("query.tsq")), "application/timestamp-query");
    // Throws when there is no reply or a status other than 200. Otherwise it returns the body,
    // whatever it holds.
    if (!reply || reply->status != 200) throw std::runtime_error("the test authority did not answer");
    return reply->body;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. Names come in readdir order, unsorted,
    // so vector comparisons are exact only for lists of at most one name.
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

void MarkRequestTest::SetUp() {
    // Each test starts online with a fresh document and both PEMs in its own temporary folder.
    testkit::writeFile(doc(), "the document to mark\n");
    authority().root.writeCertPem(dir_.file("root.pem"));
    authority().tsa.writeCertPem(dir_.file("tsa.pem"));
    SET_NetworkState(1);
}

void MarkRequestTest::TearDown() {
    // Clears any callback a test installed and restores the online state, so no test inherits
    // another's network settings.
    SET_NetworkFunction(nullptr);
    SET_NetworkState(1);
}

// The return value of mkdir is ignored, so a second call on an existing folder does nothing.
void MarkRequestTest::makeOutFolder() const { mkdir(dir_.file("marks").c_str(), 0700); }

}  // namespace tmtest
