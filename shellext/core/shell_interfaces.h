// The two interfaces a file manager's context-menu handler offers, in a form
// of our own: the shell hands over the selection (Initialize), asks for the
// menu (QueryContextMenu), runs a picked command (InvokeCommand) and asks
// for help texts (GetCommandString). Plain C++: the GNOME Files module
// (shellext/nautilus) drives it, and the tests drive it directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shellext {

// The two outcomes the handler reports (HRESULT's S_OK and E_INVALIDARG).
enum class Status { Ok, InvalidArg };

// The selection as the shell offers it: a list of dropped files.
struct FileDrop {
    std::vector<std::string> paths;
};

struct MenuItem {
    std::string text;  // "&" marks the access key
    unsigned id = 0;
    std::vector<MenuItem> submenu;
};
using Menu = std::vector<MenuItem>;

// QueryContextMenu flag: only the default verb is wanted.
inline constexpr unsigned kDefaultOnly = 0x1;

struct MenuIds {
    Status status = Status::Ok;
    unsigned used = 0;  // command ids taken from first on
};

// The command picked: a verb given as a text, or a command id.
struct CommandInfo {
    bool verbIsText = false;
    std::string verb;
    unsigned id = 0;
};

// GetCommandString request types: bit 0 help text, bit 1 validate, bit 2
// wide (UTF-16) rather than narrow text.
enum CommandStringType : unsigned {
    kVerbNarrow = 0,
    kHelpTextNarrow = 1,
    kValidateNarrow = 2,
    kWide = 4,
    kVerbWide = 4,
    kHelpTextWide = 5,
    kValidateWide = 6,
};

class IShellExtInit {
public:
    virtual ~IShellExtInit() = default;
    // drop is null when the shell's data holds no file drop.
    virtual Status Initialize(const FileDrop* drop) = 0;
};

class IContextMenu {
public:
    virtual ~IContextMenu() = default;
    virtual MenuIds QueryContextMenu(Menu& menu, unsigned index, unsigned first, unsigned last, unsigned flags) = 0;
    virtual Status InvokeCommand(const CommandInfo& command) = 0;
    // buffer holds size characters: char for narrow types, char16_t for wide.
    virtual Status GetCommandString(unsigned id, unsigned type, void* buffer, unsigned size) = 0;
};

// Starts argv[0] (an absolute path, no search, no shell) with argv in the
// working folder folder; false when the start failed at once.
using ProgramStart = std::function<bool(const std::vector<std::string>& argv, const std::string& folder)>;

}  // namespace shellext
