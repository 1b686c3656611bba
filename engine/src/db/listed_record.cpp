#include "db/listed_record.h"

#include <cstring>

#include "cert/cert_record.h"
#include "db/root_lookup.h"

namespace halvard::db {
namespace {

void presetRevocation(TOLM_CERT* record) {
    record->CrlStatus = TOLM_CRL_NOT_CHECKED;
    record->OcspStatus = TOLM_OCSP_NOT_CHECKED;
}

}  // namespace

void clearListedRecord(TOLM_CERT* record) {
    memset(record, 0, sizeof *record);
    presetRevocation(record);
}

void fillListedRecord(TOLM_CERT* record, X509* cert) {
    cert::fillCertRecord(record, cert);
    presetRevocation(record);
    // The lookup's certificate is ours: its owner releases it on every path.
    X509Ptr root = rootOfCertificate(cert);
    record->CertRootOk = root ? 1 : 0;
}

}  // namespace halvard::db
