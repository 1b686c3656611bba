// Plain OCSP over HTTP through the crypto library's HTTP client: the open
// bounds the connect, the request the rest. Any content type is taken; the
// body must parse as an OCSP response all the same.
#include "net/ocsp_exchange.h"

#include <openssl/err.h>

namespace halvard::net {

OcspResponsePtr plainOcspExchange(const std::string& host, const std::string& port, const std::string& path,
                                  OCSP_REQUEST* request, const OcspExchangeLimits& limits) {
    // "" is no proxy: NULL would let the library read http_proxy.
    HttpReqCtxPtr ctx(OSSL_HTTP_open(host.c_str(), port.c_str(), "", nullptr, /*use_ssl=*/0, nullptr, nullptr, nullptr,
                                     nullptr, 0, limits.connectSeconds));
    BioPtr body(ctx ? ASN1_item_i2d_mem_bio(ASN1_ITEM_rptr(OCSP_REQUEST), reinterpret_cast<const ASN1_VALUE*>(request))
                    : nullptr);
    OcspResponsePtr response;
    if (body && OSSL_HTTP_set1_request(ctx.get(), path.c_str(), nullptr, "application/ocsp-request", body.get(),
                                       /*expected_ct=*/nullptr, /*expect_asn1=*/1, OSSL_HTTP_DEFAULT_MAX_RESP_LEN,
                                       limits.exchangeSeconds,
                                       /*keep_alive=*/0) == 1) {
        BioPtr reply(OSSL_HTTP_exchange(ctx.get(), nullptr));
        if (reply)
            response.reset(
                static_cast<OCSP_RESPONSE*>(ASN1_item_d2i_bio(ASN1_ITEM_rptr(OCSP_RESPONSE), reply.get(), nullptr)));
    }
    ERR_clear_error();
    return response;
}

}  // namespace halvard::net
