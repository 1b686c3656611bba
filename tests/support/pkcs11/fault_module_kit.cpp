/*
 * Sets up and drives the fault-injecting module from tests. The constructor places fresh copies of
 * a built module variant and of SoftHSM2 in a folder. Every setter updates the in-memory faults,
 * rewrites, lengths, drops and bind answer, then rewrites the whole configuration file beside the
 * copy. The queries find the copy with dlopen's RTLD_NOLOAD, so they never load it themselves:
 * they see it only while something else in the process keeps it mapped. They read its state
 * through exported functions looked up with dlsym.
 */
#include "fault_module_kit.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "softhsm.h"
#include "temp_dir.h"

namespace testkit::pkcs11 {
namespace {

// Runs query with the module's handle while it is loaded; false otherwise.
template <class Query>
bool withLoaded(const std::string& path, Query query) {
    // RTLD_NOLOAD gives a handle only for a library already mapped, adding a reference; the
    // dlclose below drops that reference again, so a query never keeps the module mapped.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    query(handle);
    dlclose(handle);
    return true;
}

// A new file (new inode) even where an older copy is still mapped.
void copyFresh(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    // Copying beside the target and renaming over it replaces the directory entry with a new
    // inode. A process that still maps the old file keeps its pages, which writing into that file
    // in place would alter under the mapping.
    fs::copy_file(from, to + ".new", fs::copy_options::overwrite_existing);
    fs::rename(to + ".new", to);
}

}  // namespace

std::string FaultModule::builtPath(const std::string& variant) {
    // Example: variant "" gives "<dir>/ostrova_p11_fault.so"; "no_finalize" gives
    // "<dir>/ostrova_p11_fault_no_finalize.so".
    return std::string(OSTROVA_FAULT_MODULE_DIR) + "/ostrova_p11_fault" + (variant.empty() ? "" : "_" + variant) +
           ".so";
}

FaultModule::FaultModule(const std::string& folder, const std::string& name, const std::string& variant)
    : path_(folder + "/" + name + ".so"), target_(folder + "/" + name + "-softhsm2.so") {
    copyFresh(builtPath(variant), path_);
    copyFresh(kSoftHsmModule, target_);
    // Writes a configuration holding only the target line, so the copy finds its SoftHSM2 copy
    // before any fault is set.
    save();
}

void FaultModule::failWith(const std::string& function, CK_RV rv, unsigned long after) {
    // A module mapped but not initialised counts its calls afresh at its
    // next C_Initialize.
    faults_[function] = Fault{rv, (initialised() ? calls(function) : 0) + after};
    save();
}

void FaultModule::clearFault(const std::string& function) {
    // Erasing a function without a fault changes nothing, but the file is still rewritten.
    faults_.erase(function);
    save();
}

void FaultModule::rewriteToken(const std::string& label, const std::string& field, const std::string& value) {
    // Rewrites accumulate and are never replaced, so repeated calls all reach the file, in call
    // order.
    rewrites_.push_back(Rewrite{label, field, value});
    save();
}

void FaultModule::reportLength(CK_ATTRIBUTE_TYPE attribute, CK_ULONG length) {
    // One length per attribute: a later call for the same attribute replaces the earlier one.
    lengths_[attribute] = length;
    save();
}

void FaultModule::dropAttribute(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE attribute) {
    drops_.emplace_back(objectClass, attribute);
    save();
}

void FaultModule::answerBind(uint32_t answer, uint32_t output) {
    bind_ = std::make_pair(answer, output);
    save();
}

void FaultModule::save() const {
    // One tab-separated line per setting, with the target line always first.
    std::string text = "target\t" + target_ + "\n";
    for (const auto& [function, fault] : faults_)
        text += "fail\t" + function + "\t" + std::to_string(fault.rv) + "\t" + std::to_string(fault.after) + "\n";
    for (const auto& rewrite : rewrites_)
        text += "rewrite\t" + rewrite.label + "\t" + rewrite.field + "\t" + rewrite.value + "\n";
    for (const auto& [attribute, length] : lengths_)
        text += "length\t" + std::to_string(attribute) + "\t" + std::to_string(length) + "\n";
    for (const auto& [objectClass, attribute] : drops_)
        text += "drop\t" + std::to_string(objectClass) + "\t" + std::to_string(attribute) + "\n";
    if (bind_) text += "bind\t" + std::to_string(bind_->first) + "\t" + std::to_string(bind_->second) + "\n";
    // Whole files only: the module may read it at any moment.
    std::string conf = path_ + ".conf";
    writeFile(conf + ".new", text);
    // A rename within one directory replaces the file atomically, so a reader sees either the old
    // text or the new one.
    if (rename((conf + ".new").c_str(), conf.c_str()) != 0) throw std::runtime_error("cannot write " + conf);
}

bool FaultModule::loaded() const {
    // The query is empty: only the RTLD_NOLOAD probe matters.
    return withLoaded(path_, [](void*) {});
}

// loaded() is checked first because counters() throws when the copy is not mapped.
bool FaultModule::initialised() const { return loaded() && counters().initialized != 0; }

ostrova_fault_counters FaultModule::counters() const {
    ostrova_fault_counters counters{};
    bool found = withLoaded(path_, [&](void* handle) {
        auto query = reinterpret_cast<ostrova_fault_counters_fn>(dlsym(handle, "ostrova_fault_counters"));
        // If the symbol is missing, the zero-initialised counters are returned without an error.
        if (query != nullptr) query(&counters);
    });
    if (!found) throw std::runtime_error(path_ + " is not loaded");
    return counters;
}

ostrova_fault_bind FaultModule::bindSeen() const {
    ostrova_fault_bind seen{};
    bool found = withLoaded(path_, [&](void* handle) {
        auto query = reinterpret_cast<ostrova_fault_bind_fn>(dlsym(handle, "ostrova_fault_bind_seen"));
        if (query != nullptr) query(&seen);
    });
    if (!found) throw std::runtime_error(path_ + " is not loaded");
    return seen;
}

unsigned long FaultModule::calls(const std::string& function) const {
    unsigned long count = 0;
    // Unlike counters(), this returns 0 silently when the copy is not mapped or the export is
    // missing.
    withLoaded(path_, [&](void* handle) {
        auto query = reinterpret_cast<ostrova_fault_calls_fn>(dlsym(handle, "ostrova_fault_calls"));
        if (query != nullptr) count = query(function.c_str());
    });
    return count;
}

}  // namespace testkit::pkcs11
