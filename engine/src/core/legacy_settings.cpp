// The older verification settings, process-wide and unguarded (the library
// is entered by one thread at a time).
#include "core/legacy_settings.h"

#include <optional>
#include <string>

#include "common/secret.h"

namespace halvard::legacy {
namespace {

// Every field is empty until its setter runs with a non-NULL text. The two passwords are kept as
// Secret, the others as plain strings.
struct LegacySettings {
    std::optional<std::string> contextPath, defaultDbPath, crlCachePath, proxy, proxyUser, tsaUrl, tsaUser;
    std::optional<Secret> proxyPassword, tsaPassword;
};

// A function-local static, built on first use and kept until the process ends. Every setter and
// getter below reaches this one instance through it.
LegacySettings& settings() {
    static LegacySettings stored;
    return stored;
}

// A NULL text empties the slot, so the getter then returns NULL rather than "". Any other text is
// copied, so the caller may free its buffer once the setter returns.
void keep(std::optional<std::string>& slot, const char* text) {
    if (text == nullptr)
        slot.reset();
    else
        slot = std::string(text);
}

// The pointer comes from the stored string, so it stays valid only until the same slot is set
// again.
const char* view(const std::optional<std::string>& slot) { return slot ? slot->c_str() : nullptr; }

void keepSecret(std::optional<Secret>& slot, const char* text) {
    // reset() first: the old copy is wiped even when the new one is NULL.
    slot.reset();
    // The Secret is built in place from the text, and only after the old one has been reset.
    if (text != nullptr) slot.emplace(text);
}

const char* viewSecret(const std::optional<Secret>& slot) { return slot ? slot->c_str() : nullptr; }

}  // namespace

// Every setter goes through keep or keepSecret. For example, setProxy(NULL) after any earlier
// setProxy makes proxy() return NULL again.
void setContextPath(const char* path) { keep(settings().contextPath, path); }
void setDefaultDbPath(const char* path) { keep(settings().defaultDbPath, path); }
void setCrlCachePath(const char* path) { keep(settings().crlCachePath, path); }
void setProxy(const char* proxy) { keep(settings().proxy, proxy); }
void setProxyUser(const char* user) { keep(settings().proxyUser, user); }

void setProxyPassword(const char* password) { keepSecret(settings().proxyPassword, password); }
void setTsaUrl(const char* url) { keep(settings().tsaUrl, url); }
void setTsaUser(const char* user) { keep(settings().tsaUser, user); }
void setTsaPassword(const char* password) { keepSecret(settings().tsaPassword, password); }

const char* contextPath() { return view(settings().contextPath); }
const char* defaultDbPath() { return view(settings().defaultDbPath); }
const char* crlCachePath() { return view(settings().crlCachePath); }
const char* proxy() { return view(settings().proxy); }
const char* proxyUser() { return view(settings().proxyUser); }

const char* proxyPassword() { return viewSecret(settings().proxyPassword); }
const char* tsaUrl() { return view(settings().tsaUrl); }
const char* tsaUser() { return view(settings().tsaUser); }
const char* tsaPassword() { return viewSecret(settings().tsaPassword); }

}  // namespace halvard::legacy
