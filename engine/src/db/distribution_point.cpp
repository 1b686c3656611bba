/*
 * Reads the CRL distribution points extension of a certificate and gives back only the URI of the
 * first point's first full name, or none for any other shape.
 */
#include "db/distribution_point.h"

#include <openssl/x509v3.h>

#include <cstring>

#include "common/ossl.h"

namespace halvard::rootdb {
namespace {}  // namespace

std::optional<std::string> crlDistributionPointUrl(const X509* cert) {
    if (cert == nullptr) return std::nullopt;
    DistPointsPtr points(
        static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr)));
    // A missing extension and an empty list of points are treated alike.
    if (!points || sk_DIST_POINT_num(points.get()) < 1) return std::nullopt;
    const DIST_POINT* first = sk_DIST_POINT_value(points.get(), 0);
    // Type 0 is the full-name choice; a relative name (type 1) carries no URI.
    if (first->distpoint == nullptr || first->distpoint->type != 0) return std::nullopt;
    const GENERAL_NAMES* names = first->distpoint->name.fullname;
    if (sk_GENERAL_NAME_num(names) < 1) return std::nullopt;
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
    if (name->type != GEN_URI) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.uniformResourceIdentifier));
    // The length, not a terminator, bounds the text, so an embedded NUL is still inside the range
    // searched below.
    size_t size = static_cast<size_t>(ASN1_STRING_length(name->d.uniformResourceIdentifier));
    // A C string cannot carry the rest: the cache key and the download would differ.
    if (memchr(text, '\0', size) != nullptr) return std::nullopt;
    return std::string(text, size);
}

}  // namespace halvard::rootdb
