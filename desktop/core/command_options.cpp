#include "command_options.h"

namespace desktop {

namespace {

struct Option {
    const char* name;
    // Argument counts with argument 0: at least min, at most max (0: no limit).
    size_t min, max;
    CommandAction action;
    bool busy;
    CommandEnd then;
};

// In the order they are compared: the first match decides.
const Option kOptions[] = {
    {"-ac", 3, 0, CommandAction::Chooser, false, CommandEnd::Chooser},
    {"-fd", 3, 4, CommandAction::Sign, true, CommandEnd::End},
    {"-mt", 3, 4, CommandAction::TimeMark, true, CommandEnd::End},
    {"-vf", 3, 0, CommandAction::Open, true, CommandEnd::MainWindow},
    {"-vt", 3, 0, CommandAction::Open, true, CommandEnd::MainWindow},
    {"-mfm", 3, 0, CommandAction::SignAndMark, true, CommandEnd::End},
    {"-mtm", 3, 0, CommandAction::MarkFiles, true, CommandEnd::End},
    {"-fdm", 3, 0, CommandAction::SignFiles, true, CommandEnd::End},
    {"-m7", 4, 5, CommandAction::Join, true, CommandEnd::End},
};

}  // namespace

CommandPlan planCommandLine(const wxArrayString& arguments, bool firstInstance) {
    CommandPlan plan;
    if (arguments.empty()) return plan;
    const size_t count = arguments.size() + 1;
    const wxString& first = arguments[0];
    for (const Option& option : kOptions) {
        if (first != option.name) continue;
        plan.multipleMarkNotice = option.action == CommandAction::MarkFiles;
        plan.busy = option.busy;
        plan.usage = count < option.min || (option.max != 0 && count > option.max);
        plan.action = plan.usage ? CommandAction::Nothing : option.action;
        plan.then = option.then;
        // Opening goes on to the main window only where there is one.
        if (option.action == CommandAction::Open && !firstInstance) plan.then = CommandEnd::End;
        // A wrong count ends as a chooser result other than 0 would.
        if (option.action == CommandAction::Chooser && plan.usage) plan.then = CommandEnd::Exit;
        return plan;
    }
    if (first == "-s7" || first == "Vellumark") return plan;
    if (first == "-h" || first == "-help") {
        plan.usage = true;
        plan.then = CommandEnd::End;
        return plan;
    }
    plan.action = CommandAction::Plain;
    plan.closeSplash = true;
    plan.then = firstInstance ? CommandEnd::MainWindow : CommandEnd::End;
    return plan;
}

}  // namespace desktop
