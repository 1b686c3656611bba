/*
 * Tests the registry lookup against a temporary INI file. Before each test, SetUp points
 * OSTROVA_REGISTRY_FILE at a file in a fresh folder. Each test then either writes that file or
 * relies on its absence.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir.h"

namespace {

using platform::RegistryRead;

class RegistryTest : public ::testing::Test {
protected:
    // Overwrite 1 replaces any value left by the caller's environment or by an earlier test.
    void SetUp() override { setenv("OSTROVA_REGISTRY_FILE", file().c_str(), 1); }
    std::string file() const { return dir_.file("registry.ini"); }
    testkit::TempDir dir_;
};

TEST_F(RegistryTest, ReadsValuesByKeyPathAndName) {
    // Both sections carry the same value name, so a lookup that ignored the key path could return
    // /wrong/. The lines end in CR LF.
    testkit::writeFile(file(),
                       "[SOFTWARE\\Other]\r\nTolmRoot=/wrong/\r\n"
                       "[SOFTWARE\\Brenvikor\\tolm]\r\nTolmRoot=/opt/ostrova/\r\nEmpty=\r\n");
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        RegistryRead expected;
        const char* data;
    };
    const Case cases[] = {
        {"exact names", "SOFTWARE\\Brenvikor\\tolm", "TolmRoot", RegistryRead::Found, "/opt/ostrova/"},
        {"key in other case", "software\\BRENVIKOR\\Tolm", "TolmRoot", RegistryRead::Found, "/opt/ostrova/"},
        {"value in other case", "SOFTWARE\\Brenvikor\\tolm", "TOLMROOT", RegistryRead::Found, "/opt/ostrova/"},
        {"empty value", "SOFTWARE\\Brenvikor\\tolm", "Empty", RegistryRead::Found, ""},
        {"value missing", "SOFTWARE\\Brenvikor\\tolm", "Other", RegistryRead::ValueMissing, "untouched"},
        {"key missing", "SOFTWARE\\Brenvikor", "TolmRoot", RegistryRead::KeyMissing, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // data starts as "untouched", so the cases show it is written only on Found.
        std::string data = "untouched";
        EXPECT_EQ(platform::readMachineValue(c.key, c.value, data), c.expected);
        EXPECT_EQ(data, c.data);
    }
}

TEST_F(RegistryTest, NoReadableFileMeansNoKey) {
    std::string data;
    EXPECT_EQ(platform::readMachineValue("SOFTWARE\\Brenvikor\\tolm", "TolmRoot", data), RegistryRead::KeyMissing);
    // A folder in the file's place is no registry either.
    setenv("OSTROVA_REGISTRY_FILE", dir_.path().c_str(), 1);
    EXPECT_EQ(platform::readMachineValue("SOFTWARE\\Brenvikor\\tolm", "TolmRoot", data), RegistryRead::KeyMissing);
}

TEST_F(RegistryTest, OverrideNamesTheFileAndAnEmptyOneFallsBack) {
    EXPECT_EQ(platform::machineRegistryFile(), file());
    setenv("OSTROVA_REGISTRY_FILE", "", 1);
    // An empty override falls back to the build-time default, which is neither empty nor the test
    // file.
    EXPECT_NE(platform::machineRegistryFile(), "");
    EXPECT_NE(platform::machineRegistryFile(), file());
}

}  // namespace
