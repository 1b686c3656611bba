// Engine start and stop exports.
#include "core/guarded.h"
#include "halvard.h"
#include "token/engine_start.h"

extern "C" {

HALVARD_API int Tolm_Initialize(int, int, int, const TOLM_SETTINGS* settings) {
    // A null settings is refused before guarded, because the lambda dereferences it.
    if (settings == nullptr) return TOLM_FAIL;
    return halvard::guarded(TOLM_FAIL, [&] { return halvard::token::startEngine(*settings); });
}

HALVARD_API int Tolm_Terminate(void) {
    // Whatever stopEngine or guarded yields is dropped: termination answers TOLM_OK in every case.
    halvard::guarded(TOLM_OK, [] {
        halvard::token::stopEngine();
        return TOLM_OK;
    });
    return TOLM_OK;
}

}  // extern "C"
