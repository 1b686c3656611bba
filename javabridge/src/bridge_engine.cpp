// The library root "vroot" of the user's ".Ostrova" folder, and the start.
#include "bridge_engine.h"

#include "client_helpers.h"
#include "halvard.h"
#include "platform/user_folder.h"

namespace malvoc {

unsigned char cadesFlag = 0;

std::string bridgeRoot() {
    const std::string folder = platform::userFolder();
    // A root made from an empty folder would be "/.Ostrova/vroot/", some
    // other installation's files.
    if (folder.empty()) return std::string();
    return folder + "/.Ostrova/vroot/";
}

int bridgeEngineOpen() {
    const std::string root = bridgeRoot();
    if (root.empty()) return TOLM_FAIL;
    return engineOpenAt(root.c_str());
}

}  // namespace malvoc
