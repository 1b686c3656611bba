// BER dump export: the file comes from the environment, never the caller.
#include <cstdio>
#include <string>

#include "core/guarded.h"
#include "envelope/ber_dump.h"
#include "halvard.h"
#include "platform/environment.h"

extern "C" {

HALVARD_API int BER_TEST(void) {
    return halvard::guarded(TOLM_FAIL, [] {
        const std::string path = platform::environmentValue(halvard::ber::kBerDumpFileVariable);
        std::string printed;
        if (halvard::ber::dumpFile(path, halvard::ber::DumpLimits{}, &printed) != 0) return TOLM_FAIL;
        fwrite(printed.data(), 1, printed.size(), stdout);
        fflush(stdout);
        return TOLM_OK;
    });
}

}  // extern "C"
