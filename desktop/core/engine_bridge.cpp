// The one start of the library the desktop holds.
#include "engine_bridge.h"

#include <atomic>

TOLM_SETTINGS* engineSettingsBlock = nullptr;
int engineStarted = 0;

int StartEngine(const char* root) {
    desktop::LibraryCall call;
    if (engineSettingsBlock == nullptr) {
        engineSettingsBlock = new TOLM_SETTINGS{};
        // A failed read shows up as the start's own failure.
        Tolm_GetRegistry(engineSettingsBlock, root);
    }
    if (engineStarted == 1) return 0;
    const int result = Tolm_Initialize(0, 0, 0, engineSettingsBlock);
    if (result < 0) return result;
    engineStarted = 1;
    return 0;
}

int StopEngine() {
    if (engineStarted == 0) return 0;
    desktop::LibraryCall call;
    const int result = Tolm_Terminate();
    if (result < 0) return result;
    engineStarted = 0;
    return 0;
}

namespace desktop {
namespace {

std::atomic<int> running{0};

}  // namespace

int activeLibraryCalls() { return running.load(); }
LibraryCall::LibraryCall() { ++running; }
LibraryCall::~LibraryCall() { --running; }

}  // namespace desktop
