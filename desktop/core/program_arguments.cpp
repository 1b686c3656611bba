#include "program_arguments.h"

#include "text_conversion.h"

namespace desktop {

namespace {

int keptCount = 0;
char** keptArguments = nullptr;

}  // namespace

void keepProgramArguments(int argc, char** argv) {
    keptCount = argc;
    keptArguments = argv;
}

wxArrayString programArguments(int argc, const wxCmdLineArgsArray& argv) {
    wxArrayString arguments;
    // The toolkit takes its own options (--display) out of its list: then
    // the kept bytes no longer line up with it.
    if (keptArguments != nullptr && keptCount == argc) {
        for (int i = 1; i < keptCount; ++i) arguments.Add(FromLocal(keptArguments[i]));
    } else {
        for (int i = 1; i < argc; ++i) arguments.Add(argv[i]);
    }
    return arguments;
}

}  // namespace desktop
