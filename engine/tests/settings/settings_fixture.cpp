/*
 * Gives each settings test its own home, installation and registry. SetUp points USERPROFILE, HOME
 * and OSTROVA_REGISTRY_FILE at temporary folders, creates the .Ostrova folder, and writes a
 * registry whose TolmRoot names the temporary installation. The helpers rewrite those files and
 * list the settings folder. setField and describeDifferences handle TOLM_SETTINGS records through
 * the shared kTextFields table, so every text field is reached by its INI key and width rather
 * than by its member name.
 */
#include "settings_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "settings/settings_fields.h"

namespace settingstest {

using halvard::settings::kTextFields;

// The environment is set before anything builds a path, so the code under test resolves the home
// and registry to these folders. The mkdir fails the test if .Ostrova already exists.
void SettingsTest::SetUp() {
    setenv("USERPROFILE", home_.path().c_str(), 1);
    setenv("HOME", home_.path().c_str(), 1);
    setenv("OSTROVA_REGISTRY_FILE", registryFile().c_str(), 1);
    ASSERT_EQ(mkdir(settingsFolder().c_str(), 0700), 0);
    writeRegistryRoot(installRoot());
}

void SettingsTest::writeRegistryRoot(const std::string& root) {
    // The registry is an INI file whose section name is the key path, written with CRLF line ends.
    testkit::writeFile(registryFile(), "[SOFTWARE\\Brenvikor\\tolm]\r\nTolmRoot=" + root + "\r\n");
}

void SettingsTest::writeInstallFile(const std::string& text) {
    // The result is ignored, so writing the installation file a second time works once lib already
    // exists.
    mkdir(install_.file("lib").c_str(), 0755);
    testkit::writeFile(installFile(), text);
}

std::string SettingsTest::settingsFolderListing() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(settingsFolder().c_str())) {
        while (dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto& name : names) listing += name + " ";
    return listing;
}

// A value must be shorter than the field's width so that the copied terminator fits. A value that
// fills the width, or an unknown key, throws std::invalid_argument instead of corrupting the
// record.
void setField(TOLM_SETTINGS& settings, const std::string& key, const std::string& value) {
    if (key == "TolmRoot") {
        if (value.size() >= sizeof settings.TolmRoot) throw std::invalid_argument(key);
        memcpy(settings.TolmRoot, value.c_str(), value.size() + 1);
        return;
    }
    for (const auto& field : kTextFields) {
        if (key != field.key) continue;
        if (value.size() >= field.width) throw std::invalid_argument(key);
        memcpy(halvard::settings::fieldOf(settings, field), value.c_str(), value.size() + 1);
        return;
    }
    throw std::invalid_argument(key);
}

namespace {

// strnlen bounds the read to width, so a field with no terminator is shown without running past
// it.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

std::string describeDifferences(const TOLM_SETTINGS& expected, const TOLM_SETTINGS& actual) {
    // Comparing the whole record also covers bytes after each terminator and any bytes that no
    // field covers.
    if (memcmp(&expected, &actual, sizeof expected) == 0) return "";
    std::string out;
    auto compare = [&](const char* name, const char* e, const char* a, size_t width) {
        if (memcmp(e, a, width) != 0)
            out +=
                std::string(name) + ": expected \"" + fieldText(e, width) + "\", got \"" + fieldText(a, width) + "\"\n";
    };
    compare("TolmRoot", expected.TolmRoot, actual.TolmRoot, sizeof expected.TolmRoot);
    compare("TolmReserved", expected.TolmReserved, actual.TolmReserved, sizeof expected.TolmReserved);
    for (const auto& field : kTextFields)
        compare(field.key, halvard::settings::fieldOf(expected, field), halvard::settings::fieldOf(actual, field),
                field.width);
    if (expected.TolmSofToken != actual.TolmSofToken)
        out += "TolmSofToken: expected " + std::to_string(expected.TolmSofToken) + ", got " +
               std::to_string(actual.TolmSofToken) + "\n";
    // This fallback is returned when the whole records differ but no compared field or
    // TolmSofToken does.
    return out.empty() ? "bytes after a terminator differ\n" : out;
}

}  // namespace settingstest
