// The older time-stamp functions (the TSA_ exports and the M7M_ getters'
// check): a numbered check of a DER TimeStampResp against a document, its
// getters, the digests by NID and the request over the older GET form. The
// token test is the time-mark check's, so one token has one verdict in both
// families; the authority's root and revocation come from the older checks.
#pragma once

#include "common/ossl.h"
#include "timemark/ts_response_reader.h"

namespace halvard::legacy {

// digestFileByNid: 0, -1 for a NID outside the digest table (SHA-0 among
// them, gone from the crypto library), 1 when the file cannot be read.
int digestFileByNid(int nid, const char* path, unsigned char* out, unsigned int* outLength);

// DIGEST_data: the text's bytes up to its NUL; 0, or -1 for another NID or
// a NULL argument.
int digestText(const char* text, unsigned char* out, unsigned int* outLength, int nid);

// _TSA_Check: 0, 1, 6 the authority's revocation status; -1 no token or no
// certificate the signer info identifies (and the downloaded CRL check's
// -1); 10 bad token signature, an ESS binding to another certificate or no
// time-stamping authority; 11 no root; 21 not signed by
// the root, or an unreadable notAfter; 22 expired; 12 the imprint differs
// from expected; 3, 7, 9 from the downloaded CRL check.
int tsaCheckResponse(const timemark::TimeMark& mark, const unsigned char* expected, unsigned int expectedLength);

// TSA_Check: the response at tsrPath (DER only; -1 when it cannot be read)
// against the document digested with the imprint's algorithm (12 when it
// cannot be).
int tsaCheckFile(const char* tsrPath, const char* documentPath);

// The getters' texts, malloc'd; NULL without the field.
// The first 15 characters of genTime as carried, in 16 bytes.
MallocTextPtr tsGenTimeText(const timemark::TimeMark& mark);
// tsSerialText: the serial number in decimal.
MallocTextPtr tsSerialText(const timemark::TimeMark& mark);
// The one-line subject of the certificate the token's signer info
// identifies, in 1000 bytes.
MallocTextPtr tsSignerName(const timemark::TimeMark& mark);

// TSA_request: 0 when the authority's mark for this file's SHA-1 digest
// (mark_of_request.h; the GET form carries no nonce) was written to outPath;
// -1 when the file cannot be read, no address is set, the transfer fails or
// the reply is no such mark; 19 when it cannot be written (no output left).
int tsaRequest(const char* filePath, const char* outPath);

}  // namespace halvard::legacy
