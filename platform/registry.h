// The machine registry: string values under HKEY_LOCAL_MACHINE, read by key
// path and value name, both compared without regard to case.
//
// Backed by one INI-style file, one section per key path, one line per value:
//
//     [SOFTWARE\Brenvikor\tolm]
//     TolmRoot=/opt/ostrova/
//
// The file is the value of the environment variable OSTROVA_REGISTRY_FILE when
// it is set and not empty (tests, the demo and per-user installs), else the
// machine-wide default fixed at build time from the install prefix:
// <full sysconfdir>/ostrova-registry.ini (for example
// /etc/opt/ostrova/ostrova-registry.ini for the prefix /opt/ostrova). The
// installer writes it; the programs only read it.
#pragma once

#include <string>

namespace platform {

enum class RegistryRead {
    Found,         // value holds the data
    KeyMissing,    // no such key (or no readable registry file)
    ValueMissing,  // the key exists, the value does not
};

// Reads the string value valueName of the key keyPath under
// HKEY_LOCAL_MACHINE. value is set only when the result is Found.
RegistryRead readMachineValue(const std::string& keyPath, const std::string& valueName, std::string& value);

// The file that holds the machine registry (see above).
std::string machineRegistryFile();

}  // namespace platform
