// The texts scripts read: the usage text, byte for byte ("exl" is not named
// in it), and the failure text of the signing and marking commands.
#include <cstdio>

#include "tessut.h"

void printUsage() {
    printf("Usage: \n");
    printf("tessuts <command> options\n");
    printf("list command:\n");
    printf("l: print list of cert\n");
    printf("xl: print xml list of cert\n");
    printf("s: sign file use \"src dst cert slot token pin\"\n");
    printf("m: mark file use \"src dst url user password\"\n");
    printf("m7: mark file use m7m \"src dst url user password\"\n");
    printf("d: separates an m7m into a p7m (dst1) and a tsr (dst2) file use \"src dst1 dst2\"\n");
    printf("rs: sign file use remote machine \"src dst cert url username pin pintosign domain\"\n");
}

int failWithError() {
    printf("error");
    return kExitFailed;
}
