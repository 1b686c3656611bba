// Release of memory the library hands out. Everything returned allocated is
// allocated with malloc, so callers with another heap can still free it here.
#include <cstdlib>

#include "halvard.h"

extern "C" {

HALVARD_API void BASE_free(void* p) { free(p); }

HALVARD_API void ENGINE_free_v2(void* p) { free(p); }

}  // extern "C"
