// The fault-injecting test module, as tests drive it. Each FaultModule is a
// fresh copy of a built variant of the module, with its own copy of SoftHSM2
// beside it: two of them, or one beside a directly loaded SoftHSM2, are
// separate instances over the same token store (SOFTHSM2_CONF).
//
// Faults and token rewrites are written to the module's configuration file,
// which it reads at every call: they hold from the next call on, also before
// the module is loaded (a failing C_Initialize) and across reloads.
// Counters are read through the module's exported query functions while the
// library under test holds it loaded.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fault_control.h"

namespace testkit::pkcs11 {

class FaultModule {
public:
    // variant: "" for the full module, or the suffix of a variant built
    // without some entry points ("no_initialize", "no_finalize"; the list is
    // in this folder's CMakeLists.txt). The copy is "<folder>/<name>.so".
    FaultModule(const std::string& folder, const std::string& name, const std::string& variant = "");

    // The driver path to put in a token list.
    const std::string& path() const { return path_; }

    // function answers rv without forwarding, after letting the next
    // `after` calls through (counted from now while the module is loaded,
    // from its load otherwise).
    void failWith(const std::string& function, CK_RV rv, unsigned long after = 0);
    void clearFault(const std::string& function);
    // C_GetTokenInfo of the token labelled label ("*": every token) shows
    // value in field: "serial" (16), "label" (32) or "manufacturer" (32),
    // blank padded or cut.
    void rewriteToken(const std::string& label, const std::string& field, const std::string& value);
    // Length queries of C_GetAttributeValue for attribute answer CKR_OK with
    // length (CK_UNAVAILABLE_INFORMATION, a huge size, ...).
    void reportLength(CK_ATTRIBUTE_TYPE attribute, CK_ULONG length);
    // C_CreateObject leaves attribute out of templates of objectClass
    // before forwarding them.
    void dropAttribute(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE attribute);

    // C_EXT_Bind answers answer and writes output.
    void answerBind(uint32_t answer, uint32_t output);
    // What the module's C_EXT_Bind calls were handed; throws
    // std::runtime_error when it is not loaded.
    ostrova_fault_bind bindSeen() const;

    // Whether the module (this copy) is mapped into the process now. A
    // library that initialised it keeps it mapped after its stop.
    bool loaded() const;
    // Whether it is mapped and initialised (C_Initialize without C_Finalize).
    bool initialised() const;
    // Its counters; throws std::runtime_error when it is not loaded.
    ostrova_fault_counters counters() const;
    // Calls of one function since the module was loaded (0 when not loaded).
    unsigned long calls(const std::string& function) const;

    // Where the build put a variant.
    static std::string builtPath(const std::string& variant);

private:
    struct Fault {
        CK_RV rv;
        unsigned long after;
    };
    struct Rewrite {
        std::string label, field, value;
    };
    void save() const;

    std::string path_;
    std::string target_;
    std::map<std::string, Fault> faults_;
    std::vector<Rewrite> rewrites_;
    std::map<CK_ATTRIBUTE_TYPE, CK_ULONG> lengths_;
    std::vector<std::pair<CK_OBJECT_CLASS, CK_ATTRIBUTE_TYPE>> drops_;
    std::optional<std::pair<uint32_t, uint32_t>> bind_;
};

}  // namespace testkit::pkcs11
