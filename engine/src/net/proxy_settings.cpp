// The stored transport settings (Tolm_SetProxy): copies of the eight texts,
// kept until replaced (stopping the engine does not clear them). Passwords
// live in wiping buffers.
#include "net/proxy_settings.h"

#include <optional>
#include <string>

#include "common/secret.h"
#include "halvard.h"

namespace halvard::net {

namespace {

// Each text is optional so that an unset one reads back as NULL, not as an empty string; the two
// passwords are held as Secret instead of std::string.
struct StoredSettings {
    std::optional<std::string> proxyHost, proxyPort, proxyUser;
    std::optional<Secret> proxyPassword;
    std::optional<std::string> socksHost, socksPort, socksUser;
    std::optional<Secret> socksPassword;
};

// A function-local static, built on first use and kept for the life of the process, so
// storeTransport and storedTransport share this one copy.
StoredSettings& stored() {
    static StoredSettings settings;
    return settings;
}

// NULL empties the slot; any other text is copied, so the caller's buffer need not outlive the
// call.
void keep(std::optional<std::string>& slot, const char* text) {
    if (text == nullptr)
        slot.reset();
    else
        slot = std::string(text);
}

void keep(std::optional<Secret>& slot, const char* text) {
    if (text == nullptr)
        slot.reset();
    else
        slot = Secret(text);
}

// The pointer points into the stored slot and stays valid only until that slot is next assigned or
// reset.
const char* view(const std::optional<std::string>& slot) { return slot ? slot->c_str() : nullptr; }
const char* view(const std::optional<Secret>& slot) { return slot ? slot->c_str() : nullptr; }

}  // namespace

Transport storedTransport() {
    const StoredSettings& s = stored();
    Transport t;
    t.proxyHost = view(s.proxyHost);
    t.proxyPort = view(s.proxyPort);
    t.proxyUser = view(s.proxyUser);
    t.proxyPassword = view(s.proxyPassword);
    t.socksHost = view(s.socksHost);
    t.socksPort = view(s.socksPort);
    t.socksUser = view(s.socksUser);
    t.socksPassword = view(s.socksPassword);
    return t;
}

// Every call replaces all eight slots: a NULL argument clears the earlier value instead of keeping
// it.
void storeTransport(const char* proxyHost, const char* proxyPort, const char* proxyUser, const char* proxyPassword,
                    const char* socksHost, const char* socksPort, const char* socksUser, const char* socksPassword) {
    StoredSettings& s = stored();
    keep(s.proxyHost, proxyHost);
    keep(s.proxyPort, proxyPort);
    keep(s.proxyUser, proxyUser);
    keep(s.proxyPassword, proxyPassword);
    keep(s.socksHost, socksHost);
    keep(s.socksPort, socksPort);
    keep(s.socksUser, socksUser);
    keep(s.socksPassword, socksPassword);
}

}  // namespace halvard::net
