// A parallel signer added to an existing envelope without rewriting it: our
// signer info goes last among the signer infos, our certificate last among
// the certificates and our digest algorithm, when missing, last among the
// digest algorithms; everything else is copied from the input
// (envelope_splice.h), our certificate only when the envelope does not carry
// it already. The envelope is read once: the lengths around our signer info
// are written first, with the size it will have (the signature's is the
// key's modulus), then the content is hashed on its way into the output, and
// our signer info, signed then, follows it. Content of any size is re-signed
// in bounded memory.
#include "envelope/resign_document.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "envelope/envelope_loader.h"
#include "envelope/envelope_map.h"
#include "envelope/envelope_splice.h"
#include "envelope/signed_attributes.h"
#include "envelope/signer_info.h"
#include "halvard.h"
#include "log/log.h"

namespace halvard::envelope {
namespace {

// 1.2.840.113549.1.7.1: our contentType attribute names id-data.
constexpr unsigned char kDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
bool attachedData(const EnvelopeMap& map) {
    return map.attached && map.contentType.size() == sizeof kDataOid &&
           memcmp(map.contentType.data(), kDataOid, sizeof kDataOid) == 0;
}

// A signer info of the size ours will have once signed: the signed
// attributes as they will be but for the digest's bytes, and a signature
// value the size of the key's.
bool plannedSize(const Signer& signer, size_t* size) {
    SignerInfoPtr stand(newSignerInfo(signer, false));
    const int digestSize = EVP_MD_get_size(signer.digest);
    const int signatureSize = EVP_PKEY_get_size(signer.key.get());
    if (stand == nullptr || digestSize <= 0 || signatureSize <= 0 || !addSigningTimeNow(stand.get()) ||
        !addMessageDigest(stand.get(), std::string(static_cast<size_t>(digestSize), '\0')))
        return false;
    const std::string zeros(static_cast<size_t>(signatureSize), '\0');
    if (ASN1_STRING_set(stand->enc_digest, zeros.data(), signatureSize) != 1) return false;
    *size = encodeSignerInfo(stand.get()).size();
    return *size > 0;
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

    SignerInfoPtr info = newSignerInfo(signer, false);
    EvpMdCtxPtr context(EVP_MD_CTX_new());
    size_t infoSize = 0;
    if (info == nullptr || context == nullptr || EVP_DigestInit_ex(context.get(), signer.digest, nullptr) != 1 ||
        !plannedSize(signer, &infoSize))
        return TOLM_FAIL;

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
    if (!appendCertificate(*file, map, signer.cert.get(), &insertions)) return TOLM_FAIL;
    SpliceCheck check;
    check.parents.assign(signers.size(), -1);
    check.added = static_cast<int>(signers.size());
    Insertion ours = appendTo(map, map.signerInfos, std::string(infoSize, '\0'));
    ours.late = [&](std::string* bytes) {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context.get(), value, &size) != 1 ||
            !signWithDigest(info.get(), std::string(reinterpret_cast<const char*>(value), size)))
            return false;
        *bytes = encodeSignerInfo(info.get());
        check.signature.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(info->enc_digest)),
                               static_cast<size_t>(ASN1_STRING_length(info->enc_digest)));
        return !bytes->empty();
    };
    insertions.push_back(std::move(ours));
    return writeSpliced(*file, map, insertions, check, kReSignLabel, request.outputPath, context.get());
}

}  // namespace

int resignDocument(const SigningRequest& request) {
    return withSigner(request, CheckOrder::LoginFirst,
                      [&](const Signer& signer) { return resignWith(request, signer); });
}

}  // namespace halvard::envelope
