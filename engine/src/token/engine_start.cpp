// Tolm_Initialize and Tolm_Terminate behind the exports: derive the
// installation layout from the settings, read "<root>/lib/tolmtoken.ini"
// (section PKCS11: NumTokens, Name<n>, Driver<n>), load each module in list
// order and fix the database paths.
#include "token/engine_start.h"

#include <SimpleIni.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/decimal_text.h"
#include "core/engine_state.h"
#include "log/log.h"
#include "platform/ini_file.h"
#include "platform/user_folder.h"
#include "token/module_loader.h"

namespace halvard::token {
namespace {

constexpr const char* kStartLabel = "Tolm_Initialize";
constexpr const char* kSection = "PKCS11";

std::string entryKey(const char* stem, long n) {
    char key[32];
    snprintf(key, sizeof key, "%s%ld", stem, n);
    return key;
}

// The highest n of any "Name<n>" or "Driver<n>" key. Entries past it have
// neither key and can only fail, so a huge NumTokens does not turn the start
// into a loop of billions of look-ups.
long lastEntry(const CSimpleIniA& list) {
    CSimpleIniA::TNamesDepend keys;
    list.GetAllKeys(kSection, keys);
    long last = 0;
    for (const auto& key : keys) {
        for (const char* stem : {"Name", "Driver"}) {
            size_t stemLength = strlen(stem);
            if (strncasecmp(key.pItem, stem, stemLength) != 0) continue;
            const char* digits = key.pItem + stemLength;
            long n = decimalPrefix(digits);
            if (n > last && std::to_string(n) == digits) last = n;
        }
    }
    return last;
}

bool fits(const char* text) { return text == nullptr || strlen(text) <= kMaxModuleText; }

// Releases the modules of a start that did not complete.
struct PendingModules {
    std::vector<TOLM_MODULE> modules;
    ~PendingModules() {
        for (auto& module : modules) closeModule(module);
    }
};

void loadEntries(const CSimpleIniA& list, long count, std::vector<TOLM_MODULE>& loaded) {
    for (long n = 1; n <= count; ++n) {
        const char* name = list.GetValue(kSection, entryKey("Name", n).c_str(), nullptr);
        const char* driver = list.GetValue(kSection, entryKey("Driver", n).c_str(), nullptr);
        if (!fits(name) || !fits(driver)) {
            log::debug(kStartLabel, "Voce %ld scartata: nome o driver oltre %d caratteri", n,
                       static_cast<int>(kMaxModuleText));
            continue;
        }
        lt_dlhandle handle = initModules(driver);
        if (handle == nullptr) continue;
        // A failing push must not lose an initialised module.
        TOLM_MODULE module = describeModule(handle, name, driver);
        try {
            loaded.push_back(module);
        } catch (...) {
            closeModule(module);
            throw;
        }
    }
}

std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

int startEngine(const TOLM_SETTINGS& settings) {
    auto& engine = engine::state();
    if (!engine.modules.empty()) return TOLM_ALREADY_STARTED;

    const std::string root = fieldText(settings.TolmRoot, sizeof settings.TolmRoot);
    engine.layout = engine::installationLayoutOf(root, platform::userFolder());
    // Running out of memory while reading throws (TOLM_FAIL at the export).
    CSimpleIniA list;
    if (!platform::loadIniFile(engine.layout->tokenList, list)) return TOLM_ALREADY_STARTED;

    long count = decimalPrefix(list.GetValue(kSection, "NumTokens", ""));
    long last = lastEntry(list);
    PendingModules pending;
    loadEntries(list, count < last ? count : last, pending.modules);

    engine.databaseLayout = engine.layout;
    engine.modules.swap(pending.modules);
    engine.started = true;
    return TOLM_OK;
}

void stopEngine() {
    auto& engine = engine::state();
    for (auto& module : engine.modules) closeModule(module);
    engine.modules.clear();
    engine.layout.reset();
    engine.started = false;
    releaseLoader();
}

}  // namespace halvard::token
