// Makes a temporary name, prints the private folder and ends as the argument
// says: "return" from main or "exit" by exit().
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "temp_names.h"
#include "text_conversion.h"

int main(int argc, char** argv) {
    const wxString name = MakeTempFileName("probe");
    FILE* file = fopen(LocalBytes(name).c_str(), "w");
    if (file != nullptr) fclose(file);
    printf("%s\n", LocalBytes(GetTempDirectory()).c_str());
    fflush(stdout);
    if (argc > 1 && strcmp(argv[1], "exit") == 0) exit(0);
    return 0;
}
