/* Includes only the public header and prints the record sizes. */
#include <stdio.h>

#include "halvard.h"

int main(void) {
    printf("%zu %zu %zu %zu %zu\n", sizeof(TOLM_SETTINGS), sizeof(TOLM_CARD), sizeof(TOLM_CERT), sizeof(TOLM_SIGNER),
           sizeof(TOLM_TIMEMARK));
    return 0;
}
