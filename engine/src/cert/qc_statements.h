// Qualified-certificate statements (qcStatements, 1.3.6.1.5.5.7.1.3) as the
// record shows them.
#pragma once

#include <cstddef>

namespace halvard::cert {

// The six record fields the statements fill, with their presets.
struct QcFields {
    int compliance = 0;
    int limitCurrency = 0;
    int limitAmount = -1;  // -1: no QcLimitValue
    int limitExponent = 0;
    int retentionPeriod = 0;
    int sscd = 0;
};

// Decodes one QCStatement (its whole DER encoding) into *fields.
// 0 when it is a statement the record knows and it was well formed;
// -1 for an unknown or malformed statement, which changes nothing.
int parseQcStatements(const unsigned char* statement, size_t length, QcFields* fields);

// Decodes the extension value (SEQUENCE OF QCStatement): every statement the
// record knows is applied, unknown ones are skipped; a value that is no
// well-formed sequence changes nothing.
void scanQcStatements(const unsigned char* value, size_t length, QcFields* fields);

}  // namespace halvard::cert
