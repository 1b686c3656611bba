// A parallel signer added to an existing envelope without rewriting it: our
// signer info goes last among the signer infos, our certificate last among
// the certificates and our digest algorithm, when missing, last among the
// digest algorithms; everything else is copied from the input
// (envelope_splice.h). The content digest is read from the content's place
// in the file, so content of any size is re-signed in bounded memory.
#include "envelope/resign_document.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "envelope/envelope_loader.h"
#include "envelope/envelope_map.h"
#include "envelope/envelope_splice.h"
#include "envelope/signer_info.h"
#include "envelope/stream_content.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard::envelope {
namespace {

// 1.2.840.113549.1.7.1: our contentType attribute names id-data.
constexpr unsigned char kDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
// Blocks of the content read for its digest.
constexpr size_t kBlock = 4096;

bool attachedData(const EnvelopeMap& map) {
    return map.attached && map.contentType.size() == sizeof kDataOid &&
           memcmp(map.contentType.data(), kDataOid, sizeof kDataOid) == 0;
}

bool contentDigest(const std::shared_ptr<stream::StreamFile>& file, const EnvelopeMap& map, const EVP_MD* digest,
                   std::string* value) {
    BioPtr content = stream::openContentBio(file, map.contentOctets.offset, map.contentLimit, map.contentEnd);
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    if (!content || context == nullptr || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) return false;
    unsigned char block[kBlock];
    int got = 0;
    while ((got = BIO_read(content.get(), block, sizeof block)) > 0)
        if (EVP_DigestUpdate(context.get(), block, static_cast<size_t>(got)) != 1) return false;
    if (got < 0) return false;
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), bytes, &size) != 1) return false;
    value->assign(reinterpret_cast<const char*>(bytes), size);
    return true;
}

constexpr const char* kReSignLabel = "Tolm_ReSignDocument";

void refuseReSigning(const char* why) { log::error(kReSignLabel, "%s", why); }

int resignWith(const SigningRequest& request, const Signer& signer) {
    LoadedEnvelope loaded = loadEnvelope(request.inputPath);
    if (!loaded || !loaded.isSignedData()) return TOLM_FAIL;
    std::shared_ptr<stream::StreamFile> file = loaded.source();
    EnvelopeMap map;
    const std::vector<SignerRef> signers = topLevelSigners(loaded);
    if (!file || !mapEnvelope(*file, false, INT_MAX, &map) || !matchesWalk(map, signers)) {
        refuseReSigning("the envelope's layout does not agree with its signers: it is not rewritten");
        return TOLM_FAIL;
    }
    // What we append must not land behind bytes a reader stops at.
    if (!pathReadsWhole(map, map.signerInfos) || !pathReadsWhole(map, map.digestAlgorithms) ||
        !pathReadsWhole(map, map.certificates >= 0 ? map.certificates : map.signedData)) {
        refuseReSigning("an element around the signer infos does not read to its end: it is not rewritten");
        return TOLM_FAIL;
    }
    if (!attachedData(map)) {
        refuseReSigning("re-signing needs attached data content");
        return TOLM_FAIL;
    }
    if (checkPaths(request) != TOLM_OK) return TOLM_FAIL;

    std::string digest;
    SignerInfoPtr info = newSignerInfo(signer, false);
    if (info == nullptr || !contentDigest(file, map, signer.digest, &digest) || !signWithDigest(info.get(), digest))
        return TOLM_FAIL;
    const std::string infoDer = encodeSignerInfo(info.get());
    if (infoDer.empty()) return TOLM_FAIL;

    std::vector<Insertion> insertions;
    const ASN1_OBJECT* digestOid = nullptr;
    X509_ALGOR_get0(&digestOid, nullptr, nullptr, info->digest_alg);
    const std::string oid(reinterpret_cast<const char*>(OBJ_get0_data(digestOid)), OBJ_length(digestOid));
    if (std::find(map.digestOids.begin(), map.digestOids.end(), oid) == map.digestOids.end()) {
        unsigned char* raw = nullptr;
        const int length = i2d_X509_ALGOR(info->digest_alg, &raw);
        CryptoBytesPtr der(raw);
        if (length <= 0) return TOLM_FAIL;
        insertions.push_back(appendTo(map, map.digestAlgorithms,
                                      std::string(reinterpret_cast<const char*>(raw), static_cast<size_t>(length))));
    }
    if (!appendCertificate(map, signer.cert.get(), &insertions)) return TOLM_FAIL;
    insertions.push_back(appendTo(map, map.signerInfos, infoDer));
    SpliceCheck check;
    check.parents.assign(signers.size(), -1);
    check.added = static_cast<int>(signers.size());
    check.signature.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(info->enc_digest)),
                           static_cast<size_t>(ASN1_STRING_length(info->enc_digest)));
    return writeSpliced(*file, map, insertions, check, kReSignLabel, request.outputPath);
}

}  // namespace

int resignDocument(const SigningRequest& request) {
    return withSigner(request, CheckOrder::LoginFirst,
                      [&](const Signer& signer) { return resignWith(request, signer); });
}

}  // namespace halvard::envelope
