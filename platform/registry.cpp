/*
 * Finds the registry file, then looks up one value in it. A file that will not load and a missing
 * section both give KeyMissing, so callers cannot tell an absent registry from an absent key.
 */
#include "platform/registry.h"

#include "platform/environment.h"
#include "platform/ini_file.h"

#ifndef OSTROVA_REGISTRY_DEFAULT
#error "OSTROVA_REGISTRY_DEFAULT must name the machine-wide registry file"
#endif

namespace platform {

std::string machineRegistryFile() {
    std::string path = environmentValue("OSTROVA_REGISTRY_FILE");
    return path.empty() ? std::string(OSTROVA_REGISTRY_DEFAULT) : path;
}

RegistryRead readMachineValue(const std::string& keyPath, const std::string& valueName, std::string& value) {
    CSimpleIniA registry;
    if (!loadIniFile(machineRegistryFile(), registry)) return RegistryRead::KeyMissing;
    if (!registry.SectionExists(keyPath.c_str())) return RegistryRead::KeyMissing;
    const char* data = registry.GetValue(keyPath.c_str(), valueName.c_str(), nullptr);
    // The nullptr default marks absence, so a line such as "Empty=" still reads as Found with
    // empty data.
    if (data == nullptr) return RegistryRead::ValueMissing;
    value = data;
    return RegistryRead::Found;
}

}  // namespace platform
