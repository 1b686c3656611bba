// The currency table itself, for the tests that cross-check it.
#pragma once

#include <cstddef>

namespace halvard::cert {

struct CurrencyCode {
    const char* alpha;
    int numeric;
};

const CurrencyCode* currencyTable(size_t* count);

}  // namespace halvard::cert
