/* The demo's own verification, through the library's C interface: the
 * envelope (its signers, their certificates and roots, the content written
 * out) and the time mark of the envelope.
 * Usage: verify ENVELOPE CONTENT_OUT TSR. Exit status 0 when every signature
 * and the mark verify. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halvard.h"

/* Most signers the result array holds. It is passed to Tolm_VerifyDocument as the capacity, and
   the print loop also stops there. */
enum { kCapacity = 8 };

/* A flag counts as set only when it is exactly 1, so any other value, including other nonzero
   ones, prints no. */
static const char *yesNo(int flag) { return flag == 1 ? "yes" : "no"; }

/* Maps a CRL or OCSP status to text, since both fields share these codes. Any code not listed
   prints as could not be checked. */
static const char *revocation(int status) {
    switch (status) {
        case TOLM_REV_GOOD:
            return "good";
        case TOLM_REV_REVOKED:
            return "revoked";
        case TOLM_REV_SUSPENDED:
            return "suspended";
        case TOLM_CRL_NOT_CHECKED:
            return "not checked (no CRL address)";
        case TOLM_OCSP_NOT_CHECKED:
            return "not checked";
        case TOLM_OCSP_NO_ADDRESS:
            return "no OCSP address";
        default:
            return "could not be checked";
    }
}

/* Exit status is 2 for wrong usage. It is 1 when the library does not start or any check fails. It
   is 0 only when at least one signer is found, every signer passes all four checks and the mark
   verifies. CRL and OCSP results are printed but do not change the status. */
int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: verify ENVELOPE CONTENT_OUT TSR\n");
        return 2;
    }
    TOLM_SETTINGS settings;
    /* Zeroed first, so any field Tolm_GetRegistry does not set reads as 0. */
    memset(&settings, 0, sizeof settings);
    if (Tolm_GetRegistry(&settings, NULL) != TOLM_OK || Tolm_Initialize(0, 0, 0, &settings) != TOLM_OK) {
        fprintf(stderr, "the library did not start\n");
        return 1;
    }
    int good = 1;
    TOLM_SIGNER *signers = calloc(kCapacity, sizeof *signers);
    /* When calloc fails, TOLM_FAIL stands as the count, so the library is never handed a null
       result array. */
    const int count = signers == NULL ? TOLM_FAIL
                                      : Tolm_VerifyDocument(NULL, argv[1], argv[2], NULL, NULL, NULL, NULL, NULL, NULL,
                                                            NULL, NULL, kCapacity, 0, signers);
    printf("   Tolm_VerifyDocument: %d signer(s)\n", count);
    /* Zero signers or a negative result counts as a failure, so an envelope with nothing verified
       does not pass. */
    if (count <= 0) good = 0;
    for (int i = 0; i < count && i < kCapacity; ++i) {
        const TOLM_CERT *cert = &signers[i].SignerCert;
        printf("     signer %d: %s; signature valid: %s\n", signers[i].Index, cert->CommonName,
               yesNo(signers[i].SignatureOk));
        printf("       issued by %s; trusted root: %s, issuer signature: %s, valid on the date: %s\n",
               cert->CACommonName, yesNo(cert->CertRootOk), yesNo(cert->CertSignOk), yesNo(cert->CertValidOk));
        printf("       CRL: %d (%s), OCSP: %d (%s)\n", cert->CrlStatus, revocation(cert->CrlStatus), cert->OcspStatus,
               revocation(cert->OcspStatus));
        if (signers[i].SignatureOk != 1 || cert->CertRootOk != 1 || cert->CertSignOk != 1 || cert->CertValidOk != 1)
            good = 0;
    }
    free(signers);

    TOLM_TIMEMARK mark;
    /* The mark is checked against the envelope itself (argv[1]), and ImprintOk is printed as the
       match of the envelope's imprint. */
    const int markResult = Tolm_VerifyTimeMark(argv[3], argv[1], &mark, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    printf("   Tolm_VerifyTimeMark: %d; authority %s, time %s, token signature: %s, imprint of the envelope: %s\n",
           markResult, mark.TsaCert.CommonName, mark.GenTime, yesNo(mark.TokenSignatureOk), yesNo(mark.ImprintOk));
    if (markResult != TOLM_OK || mark.TokenSignatureOk != 1 || mark.ImprintOk != 1) good = 0;
    Tolm_Terminate();
    return good ? 0 : 1;
}
