// The context-menu handler (pennotexension.h).
#include "pennotexension.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/registry.h"
#include "platform/selection_list.h"

namespace shellext {

namespace {

constexpr const char* kRootKey = "SOFTWARE\\Brenvikor\\Tolm";
constexpr const char* kRootValue = "TolmRoot";
// The registry read of the root took at most this much.
constexpr std::size_t kRootMax = 255;

// The installation's "bin" folder, or "" without a usable root. A relative
// root would make the program depend on the file manager's own folder.
std::string binFolder() {
    std::string root;
    if (platform::readMachineValue(kRootKey, kRootValue, root) != platform::RegistryRead::Found) return "";
    if (root.empty() || root.size() > kRootMax || root.front() != '/') return "";
    if (root.back() != '/') root += '/';
    return root + "bin";
}

template <class Char>
void copyText(const char* text, void* buffer, unsigned size) {
    // The help texts are ASCII: each byte is one UTF-16 unit as well.
    Char* out = static_cast<Char*>(buffer);
    unsigned n = 0;
    for (; text[n] != '\0' && n + 1 < size; ++n) out[n] = static_cast<Char>(text[n]);
    out[n] = 0;
}

}  // namespace

CPennotexension::CPennotexension(ProgramStart start) : start_(std::move(start)) {}

Status CPennotexension::Initialize(const FileDrop* drop) {
    if (drop == nullptr) return Status::InvalidArg;
    // A path the list cannot carry refuses the selection: a list without it
    // would quietly act on fewer files than were chosen.
    for (const auto& path : drop->paths)
        if (!platform::isListLine(path)) return Status::InvalidArg;
    for (const auto& path : drop->paths)
        if (!path.empty()) paths_.push_back(path);
    return paths_.empty() ? Status::InvalidArg : Status::Ok;
}

MenuIds CPennotexension::QueryContextMenu(Menu& menu, unsigned index, unsigned first, unsigned /*last*/,
                                          unsigned flags) {
    if (flags & kDefaultOnly) return {Status::Ok, 0};
    MenuItem submenu{kSubmenuText, first + kCommandCount, {}};
    for (unsigned id = 0; id < kCommandCount; ++id) submenu.submenu.push_back({kCommands[id].text, first + id, {}});
    menu.insert(menu.begin() + std::min<std::size_t>(index, menu.size()), std::move(submenu));
    return {Status::Ok, kCommandCount + 1};
}

Status CPennotexension::InvokeCommand(const CommandInfo& command) {
    const std::string bin = binFolder();
    if (bin.empty()) return Status::Ok;
    if (command.verbIsText || command.id >= kCommandCount) return Status::InvalidArg;

    const std::string list = platform::writeSelectionList(paths_);
    if (list.empty()) return Status::Ok;
    std::vector<std::string> argv = {bin + "/Vellumark"};
    if (kCommands[command.id].option != nullptr) argv.push_back(kCommands[command.id].option);
    argv.push_back(list);
    // Nobody would ever read and delete the list of a program that never ran.
    if (!start_(argv, bin)) unlink(list.c_str());
    return Status::Ok;
}

Status CPennotexension::GetCommandString(unsigned id, unsigned type, void* buffer, unsigned size) {
    if (id >= kCommandCount || (type & (kHelpTextNarrow | kWide)) == 0) return Status::InvalidArg;
    // Room for the terminator at least ("size - 1" characters are copied).
    if (buffer == nullptr || size == 0) return Status::InvalidArg;
    if (type & kWide)
        copyText<char16_t>(kCommands[id].help, buffer, size);
    else
        copyText<char>(kCommands[id].help, buffer, size);
    return Status::Ok;
}

}  // namespace shellext
