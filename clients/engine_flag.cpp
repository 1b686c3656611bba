// The library start shared by the console tool and the Java bridge: one
// started flag per process, so a second open is a no-op and a close without
// an open does nothing.
#include <openssl/crypto.h>

#include "client_helpers.h"
#include "halvard.h"

int engineOpened = 0;

int engineOpenAt(const char* root) {
    TOLM_SETTINGS settings{};
    Tolm_GetRegistry(&settings, root);
    int result = 0;
    if (engineOpened != 1) {
        result = Tolm_Initialize(0, 0, 0, &settings);
        if (result < 0) {
            engineOpened = 0;
        } else {
            engineOpened = 1;
            result = 0;
        }
    }
    // The record holds the service and proxy passwords; the library kept its copy.
    OPENSSL_cleanse(&settings, sizeof settings);
    return result;
}

int engineClose() {
    if (engineOpened == 1) {
        Tolm_Terminate();
        engineOpened = 0;
    }
    return 0;
}
