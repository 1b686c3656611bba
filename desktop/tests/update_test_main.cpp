// The self-update tests without a display: the toolkit's base is started so
// that the worker thread runs as it does in the program.
#include <gtest/gtest.h>
#include <wx/init.h>

#include <clocale>

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    return RUN_ALL_TESTS();
}
