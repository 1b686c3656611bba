// A PKCS#11 module for tests: forwards to its own copy of SoftHSM2 (a second
// file, so that it is a second instance beside a directly loaded SoftHSM2)
// and injects the faults its configuration file names. It also tracks open
// sessions and logins, so that tests can prove the library leaves none.
// This file holds the state and the functions that touch it; the plain
// forwarders are in fault_forward.cpp.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fault_control.h"
#include "fault_module.h"
#include "token/vendor_bind.h"

namespace faultmod {
namespace {

// One fail directive: calls numbered above after answer rv without forwarding, so after 0 faults
// every call, the first included.
struct Fault {
    CK_RV rv = CKR_OK;
    unsigned long after = 0;
};

struct Rewrite {
    std::string label;
    std::string field;
    std::string value;
};

// Parsed afresh from the file at each call that needs it, so a test can change faults between
// calls. Keyed members keep the last matching line; rewrites and drops accumulate in file order.
struct Config {
    std::string target;
    std::map<std::string, Fault> faults;
    std::vector<Rewrite> rewrites;
    std::map<CK_ATTRIBUTE_TYPE, CK_ULONG> lengths;
    std::vector<std::pair<CK_OBJECT_CLASS, CK_ATTRIBUTE_TYPE>> drops;  // class, attribute
    uint32_t bindAnswer = 1;
    // Empty unless a bind directive was read; C_EXT_Bind then writes it to the caller's output.
    std::optional<uint32_t> bindOutput;
};

// No destructor that finalises the SoftHSM2 copy: an initialised module
// stays mapped until the process exits, and by then the copy's own
// destructors may have run.
struct State {
    // Guards every member below; in the tracked functions the forwarded call runs outside it and
    // only the record step takes it.
    std::mutex mutex;
    void* library = nullptr;
    CK_FUNCTION_LIST* functions = nullptr;
    // Calls per function name since the last fresh start, including faulted calls and calls made
    // while uninitialised.
    std::map<std::string, unsigned long> calls;
    std::map<CK_SESSION_HANDLE, CK_SLOT_ID> sessions;
    // Slots where a C_Login succeeded and no logout, last close or C_CloseAllSessions has
    // followed.
    std::set<CK_SLOT_ID> loggedIn;
    ostrova_fault_counters counters{};
    ostrova_fault_bind bind{};
};

State& state() {
    static State instance;
    return instance;
}

// dladdr on an address inside this module gives the path it was loaded under, so each loaded file
// reads its own configuration. On failure the path is empty, nothing can be read, and C_Initialize
// answers CKR_GENERAL_ERROR for lack of a target.
std::string configPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&configPath), &info) == 0 || info.dli_fname == nullptr) return "";
    return std::string(info.dli_fname) + ".conf";
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// Lines that do not split into exactly the field count of a known directive are ignored; two tabs
// in a row make an empty field and so a wrong count.
Config readConfig() {
    Config config;
    std::ifstream in(configPath());
    std::string line;
    while (std::getline(in, line)) {
        auto fields = splitTabs(line);
        if (fields.size() == 2 && fields[0] == "target") {
            config.target = fields[1];
        } else if (fields.size() == 4 && fields[0] == "fail") {
            // The code is parsed with base 0, so 0x30 and 48 both work; the call count is decimal
            // only.
            config.faults[fields[1]] = Fault{std::stoul(fields[2], nullptr, 0), std::stoul(fields[3])};
        } else if (fields.size() == 4 && fields[0] == "rewrite") {
            config.rewrites.push_back(Rewrite{fields[1], fields[2], fields[3]});
        } else if (fields.size() == 3 && fields[0] == "length") {
            config.lengths[std::stoul(fields[1], nullptr, 0)] = std::stoul(fields[2], nullptr, 0);
        } else if (fields.size() == 3 && fields[0] == "drop") {
            config.drops.emplace_back(std::stoul(fields[1], nullptr, 0), std::stoul(fields[2], nullptr, 0));
        } else if (fields.size() == 3 && fields[0] == "bind") {
            config.bindAnswer = static_cast<uint32_t>(std::stoul(fields[1], nullptr, 0));
            config.bindOutput = static_cast<uint32_t>(std::stoul(fields[2], nullptr, 0));
        }
    }
    return config;
}

bool faultApplies(const Config& config, const char* function, unsigned long callNumber, CK_RV* rv) {
    auto found = config.faults.find(function);
    // With after 2, calls 1 and 2 pass and call 3 and every later call fault.
    if (found == config.faults.end() || callNumber <= found->second.after) return false;
    *rv = found->second.rv;
    return true;
}

std::string trimmed(const unsigned char* text, size_t width) {
    size_t length = width;
    while (length > 0 && text[length - 1] == ' ') --length;
    return std::string(reinterpret_cast<const char*>(text), length);
}

void padded(unsigned char* field, size_t width, const std::string& value) {
    memset(field, ' ', width);
    memcpy(field, value.data(), value.size() < width ? value.size() : width);
}

// Drops every session recorded for slot, together with the slot's login.
void forgetSessions(State& s, CK_SLOT_ID slot) {
    for (auto it = s.sessions.begin(); it != s.sessions.end();) {
        it = it->second == slot ? s.sessions.erase(it) : std::next(it);
    }
    s.loggedIn.erase(slot);
}

}  // namespace

// Increments before anything else, so the first call gets number 1 and a faulted call is still
// counted; the file is read after the lock is released.
bool intercept(const char* function, CK_RV* rv) {
    unsigned long callNumber;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        callNumber = ++state().calls[function];
    }
    return faultApplies(readConfig(), function, callNumber, rv);
}

CK_FUNCTION_LIST* target() { return state().functions; }

namespace {

// A call whose success changes what the module tracks: fault check, forward,
// then record under the lock.
template <class Call, class Record>
CK_RV tracked(const char* function, Call call, Record record) {
    // record runs only on CKR_OK, so a refused or faulted call leaves the tracked state as it was.
    CK_RV rv;
    if (intercept(function, &rv)) return rv;
    if (target() == nullptr) return CKR_CRYPTOKI_NOT_INITIALIZED;
    rv = call(*target());
    if (rv == CKR_OK) {
        std::lock_guard<std::mutex> lock(state().mutex);
        record(state());
    }
    return rv;
}

}  // namespace

}  // namespace faultmod

using faultmod::intercept;
using faultmod::State;
using faultmod::state;

extern "C" {

// Resets the counts only while no SoftHSM2 table is held, and does so before the fault check. With
// "fail C_Initialize 5 0" every call is faulted and each one resets again, so initializeCalls and
// the count for C_Initialize stay at 1. Once the module is initialised, a repeated call answers
// CKR_CRYPTOKI_ALREADY_INITIALIZED without forwarding.
CK_RV C_Initialize(void* args) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A library may keep the module mapped across its stops: each start
        // of an uninitialised module counts as a fresh load.
        if (s.functions == nullptr) {
            s.calls.clear();
            s.counters = {};
            s.bind = {};
        }
        ++s.counters.initializeCalls;
    }
    CK_RV rv;
    if (intercept("C_Initialize", &rv)) return rv;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.functions != nullptr) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    // The target is read only here, so a change in the file takes effect at the next fresh start.
    faultmod::Config config = faultmod::readConfig();
    if (config.target.empty()) return CKR_GENERAL_ERROR;
    // RTLD_NOW resolves all the copy's symbols before dlopen returns; RTLD_LOCAL keeps them from
    // resolving libraries loaded later.
    void* library = dlopen(config.target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return CKR_GENERAL_ERROR;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (getList == nullptr || getList(&functions) != CKR_OK || functions == nullptr) {
        dlclose(library);
        return CKR_GENERAL_ERROR;
    }
    rv = functions->C_Initialize(args);
    // A refused start unloads the copy and leaves the module uninitialised, so the next call
    // resets the counts again.
    if (rv != CKR_OK) {
        dlclose(library);
        return rv;
    }
    s.library = library;
    s.functions = functions;
    s.counters.initialized = 1;
    return CKR_OK;
}

// Counted before the fault check. The copy is unloaded and the session and login records are
// cleared even when its C_Finalize fails, and the caller gets that failure code.
CK_RV C_Finalize(void* reserved) {
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.counters.finalizeCalls;
    }
    CK_RV rv;
    if (intercept("C_Finalize", &rv)) return rv;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.functions == nullptr) return CKR_CRYPTOKI_NOT_INITIALIZED;
    rv = s.functions->C_Finalize(reserved);
    dlclose(s.library);
    s.library = nullptr;
    s.functions = nullptr;
    s.sessions.clear();
    s.loggedIn.clear();
    s.counters.initialized = 0;
    return rv;
}

CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
    return faultmod::tracked(
        "C_GetTokenInfo", [&](CK_FUNCTION_LIST& f) { return f.C_GetTokenInfo(slot, info); },
        [&](State&) {
            if (info == nullptr) return;
            // Rules match the label as SoftHSM2 returned it, trimmed of trailing blanks. A label
            // rewrite changes info only, so later rules still match the old label.
            std::string label = faultmod::trimmed(info->label, sizeof info->label);
            for (const auto& rewrite : faultmod::readConfig().rewrites) {
                if (rewrite.label != "*" && rewrite.label != label) continue;
                if (rewrite.field == "serial")
                    faultmod::padded(info->serialNumber, sizeof info->serialNumber, rewrite.value);
                if (rewrite.field == "label") faultmod::padded(info->label, sizeof info->label, rewrite.value);
                if (rewrite.field == "manufacturer")
                    faultmod::padded(info->manufacturerID, sizeof info->manufacturerID, rewrite.value);
            }
        });
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ, CK_ULONG count) {
    return faultmod::tracked(
        "C_GetAttributeValue",
        [&](CK_FUNCTION_LIST& f) { return f.C_GetAttributeValue(session, object, templ, count); },
        [&](State&) {
            if (templ == nullptr) return;
            auto lengths = faultmod::readConfig().lengths;
            for (CK_ULONG i = 0; i < count; ++i) {
                auto found = lengths.find(templ[i].type);
                // Only length queries change; entries with a buffer keep what SoftHSM2 wrote, and
                // an error from SoftHSM2 skips the whole step.
                if (found != lengths.end() && templ[i].pValue == nullptr) templ[i].ulValueLen = found->second;
            }
        });
}

// A card that ignores an attribute it does not keep: the template goes on
// without it.
CK_RV C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE* templ, CK_ULONG count, CK_OBJECT_HANDLE* object) {
    CK_RV injected;
    if (faultmod::intercept("C_CreateObject", &injected)) return injected;
    CK_FUNCTION_LIST* target = faultmod::target();
    if (target == nullptr) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (templ == nullptr) return target->C_CreateObject(session, templ, count, object);
    // The last CKA_CLASS entry of the right size wins. Without one, objectClass stays empty,
    // compares unequal to every class, and nothing is dropped.
    std::optional<CK_OBJECT_CLASS> objectClass;
    for (CK_ULONG i = 0; i < count; ++i)
        if (templ[i].type == CKA_CLASS && templ[i].pValue != nullptr && templ[i].ulValueLen == sizeof(CK_OBJECT_CLASS))
            objectClass = *static_cast<CK_OBJECT_CLASS*>(templ[i].pValue);
    const auto drops = faultmod::readConfig().drops;
    std::vector<CK_ATTRIBUTE> kept;
    for (CK_ULONG i = 0; i < count; ++i) {
        bool dropped = false;
        for (const auto& [dropClass, attribute] : drops)
            dropped = dropped || (objectClass == dropClass && templ[i].type == attribute);
        if (!dropped) kept.push_back(templ[i]);
    }
    // kept copies the attribute records, not their values, so the template still points into the
    // caller's buffers; if every entry is dropped, zero attributes go on.
    return target->C_CreateObject(session, kept.data(), kept.size(), object);
}

CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void* application, CK_NOTIFY notify, CK_SESSION_HANDLE* session) {
    return faultmod::tracked(
        "C_OpenSession",
        [&](CK_FUNCTION_LIST& f) { return f.C_OpenSession(slot, flags, application, notify, session); },
        [&](State& s) {
            if (session == nullptr) return;
            s.sessions[*session] = slot;
            ++s.counters.sessionsOpened;
        });
}

CK_RV C_CloseSession(CK_SESSION_HANDLE session) {
    return faultmod::tracked(
        "C_CloseSession", [&](CK_FUNCTION_LIST& f) { return f.C_CloseSession(session); },
        [&](State& s) {
            auto found = s.sessions.find(session);
            if (found == s.sessions.end()) return;
            CK_SLOT_ID slot = found->second;
            s.sessions.erase(found);
            bool lastOfSlot = true;
            for (const auto& open : s.sessions) lastOfSlot = lastOfSlot && open.second != slot;
            // Closing the last session of a slot ends its login.
            if (lastOfSlot) s.loggedIn.erase(slot);
        });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slot) {
    return faultmod::tracked(
        "C_CloseAllSessions", [&](CK_FUNCTION_LIST& f) { return f.C_CloseAllSessions(slot); },
        [&](State& s) { faultmod::forgetSessions(s, slot); });
}

CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, unsigned char* pin, CK_ULONG pinLength) {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Counted before the fault and initialisation checks, so loginCalls includes faulted and
        // refused calls.
        ++state().counters.loginCalls;
    }
    return faultmod::tracked(
        "C_Login", [&](CK_FUNCTION_LIST& f) { return f.C_Login(session, user, pin, pinLength); },
        [&](State& s) {
            ++s.counters.loginsAccepted;
            auto found = s.sessions.find(session);
            // A login on a session the module never recorded counts as accepted but marks no slot.
            if (found != s.sessions.end()) s.loggedIn.insert(found->second);
        });
}

CK_RV C_Logout(CK_SESSION_HANDLE session) {
    return faultmod::tracked(
        "C_Logout", [&](CK_FUNCTION_LIST& f) { return f.C_Logout(session); },
        [&](State& s) {
            auto found = s.sessions.find(session);
            if (found != s.sessions.end()) s.loggedIn.erase(found->second);
        });
}

int ostrova_fault_counters(struct ostrova_fault_counters* out) {
    if (out == nullptr) return -1;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    *out = s.counters;
    // Both live counts come from the maps at the moment of the call, not from stored fields.
    out->openSessions = s.sessions.size();
    out->loggedInSlots = s.loggedIn.size();
    return 0;
}

// Not Cryptoki: a vendor extension only the older token layer calls. It
// answers whatever the configuration says and records what it was handed.
uint32_t C_EXT_Bind(uint32_t value, uint32_t* out) {
    // There is no fault check, so fail directives do not apply, but the call is still counted
    // under its name for ostrova_fault_calls. A null output records 0 on entry.
    faultmod::Config config = faultmod::readConfig();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.calls["C_EXT_Bind"];
    ++s.bind.calls;
    s.bind.value = value;
    s.bind.outputOnEntry = out != nullptr ? *out : 0;
    // The output is written only when a bind directive exists and out is not null.
    if (out != nullptr && config.bindOutput) *out = *config.bindOutput;
    return config.bindAnswer;
}

int ostrova_fault_bind_seen(struct ostrova_fault_bind* out) {
    if (out == nullptr) return -1;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    *out = s.bind;
    return 0;
}

unsigned long ostrova_fault_calls(const char* function) {
    // A null or never-called name counts 0; names are the exported Cryptoki names, such as C_Sign.
    if (function == nullptr) return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto found = s.calls.find(function);
    return found == s.calls.end() ? 0 : found->second;
}

}  // extern "C"
