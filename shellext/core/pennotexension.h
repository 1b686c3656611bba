// The context-menu handler: the "Firma Digitale" submenu with its four
// commands, and the start of the desktop program on a selection list of
// the selected files (platform/selection_list.h). One object per menu.
#pragma once

#include <string>
#include <vector>

#include "shell_interfaces.h"

namespace shellext {

// The submenu's text and the commands' texts, help texts and options.
inline constexpr const char* kSubmenuText = "Firma Digitale";
inline constexpr unsigned kCommandCount = 4;
struct Command {
    const char* text;
    const char* help;
    const char* option;  // null: the list alone (open and verify)
};
inline constexpr Command kCommands[kCommandCount] = {
    {"&Firma", "Firma file", "-fdm"},
    {"&Marca", "Marca", "-mtm"},
    {"M&arca e Firma", "Marca e firma", "-mfm"},
    {"&Verifica", "Verifica file", nullptr},
};

class CPennotexension : public IShellExtInit, public IContextMenu {
public:
    explicit CPennotexension(ProgramStart start);

    Status Initialize(const FileDrop* drop) override;
    MenuIds QueryContextMenu(Menu& menu, unsigned index, unsigned first, unsigned last, unsigned flags) override;
    Status InvokeCommand(const CommandInfo& command) override;
    Status GetCommandString(unsigned id, unsigned type, void* buffer, unsigned size) override;

private:
    ProgramStart start_;
    std::vector<std::string> paths_;  // the selection, in order
};

}  // namespace shellext
