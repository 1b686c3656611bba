// The desktop core's tests run in the locale of their environment, as the
// program does (the toolkit takes it from there at start), so that a run
// under LC_ALL=C shows what the C locale does to the conversions.
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
