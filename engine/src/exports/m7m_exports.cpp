// Exported ".m7m" functions: join an envelope and its time mark, split them.
#include "core/guarded.h"
#include "m7m/m7m.h"
#include "halvard.h"

extern "C" {

HALVARD_API int M7M_union(const char* envelopePath, const char* timeMarkPath, const char* outputPath) {
    return halvard::guarded(1, [&] { return halvard::m7m::m7mWrite(envelopePath, timeMarkPath, outputPath); });
}

HALVARD_API int M7M_divide(const char* m7mPath, const char* envelopeOutputPath, const char* timeMarkOutputPath) {
    return halvard::guarded(1,
                            [&] { return halvard::m7m::m7mDivide(m7mPath, envelopeOutputPath, timeMarkOutputPath); });
}

}  // extern "C"
