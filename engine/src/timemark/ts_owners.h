// Owners of the crypto library's time-stamp objects used by the time-mark
// code and the ".m7m" reader.
#pragma once

#include <openssl/evp.h>
#include <openssl/ts.h>

#include "common/ossl.h"

namespace halvard::timemark {

using TsRespPtr = Owned<TS_RESP, TS_RESP_free>;
using TsReqPtr = Owned<TS_REQ, TS_REQ_free>;
using TsMsgImprintPtr = Owned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using TsStatusInfoPtr = Owned<TS_STATUS_INFO, TS_STATUS_INFO_free>;
using TsTstInfoPtr = Owned<TS_TST_INFO, TS_TST_INFO_free>;
using X509AlgorPtr = Owned<X509_ALGOR, X509_ALGOR_free>;
using Asn1ObjectPtr = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using EvpMdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

}  // namespace halvard::timemark
