// The application object: its folders, its copy of the engine settings and
// the root database's version.
#include "ostrova.h"

#include <unistd.h>

#include <cstdlib>

#include "engine_bridge.h"
#include "platform/user_folder.h"
#include "text_conversion.h"

frmMain* theMainFrame = nullptr;

void Ostrova::ReadHomeDir() {
    HomeDir = FromLocal(platform::userFolder().c_str());
    LastDir = HomeDir;
}

int Ostrova::ReadEngineSettings() {
    EngineSettings = TOLM_SETTINGS{};
    desktop::LibraryCall call;
    return Tolm_GetRegistry(&EngineSettings, nullptr);
}

void Ostrova::ReadInstallDir() {
    InstallDir = FromLocalField(EngineSettings.TolmRoot);
    char* folder = get_current_dir_name();
    StartDir = FromLocal(folder);
    free(folder);
}

void Ostrova::ReadRootDir() { RootDir = FromLocalField(EngineSettings.TolmRoot); }

wxString Ostrova::GetRootDbVersion() {
    desktop::LibraryCall call;
    char* version = Tolm_GetRootVersion();
    // No version (no start yet, a database that does not verify) reads as
    // the empty text; there is nothing to release then.
    RootDbVersion = FromLocal(version);
    if (version != nullptr) BASE_free(version);
    return RootDbVersion;
}
