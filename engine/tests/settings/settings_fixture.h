// A user folder, an installation and a machine registry of their own for each
// test, so that nothing reaches the real /etc or the real home folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "halvard.h"
#include "temp_dir.h"

namespace settingstest {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::string settingsFolder() const { return home_.file(".Ostrova"); }
    std::string userFile() const { return settingsFolder() + "/OstrovaCore.ini"; }
    std::string keyFile() const { return settingsFolder() + "/OstrovaCore.key"; }
    const std::string& installRoot() const { return install_.path(); }
    std::string installFile() const { return install_.file("lib/OstrovaCore.ini"); }
    std::string registryFile() const { return machine_.file("registry.ini"); }

    // The registry key with TolmRoot set to root.
    void writeRegistryRoot(const std::string& root);
    void writeInstallFile(const std::string& text);
    // Names in .Ostrova, sorted.
    std::string settingsFolderListing() const;

    testkit::TempDir home_;
    testkit::TempDir install_;
    testkit::TempDir machine_;
};

// Sets a text field by its INI key name (or "TolmRoot").
void setField(TOLM_SETTINGS& settings, const std::string& key, const std::string& value);
// Field by field differences, "" when the records are byte for byte equal.
std::string describeDifferences(const TOLM_SETTINGS& expected, const TOLM_SETTINGS& actual);

}  // namespace settingstest
